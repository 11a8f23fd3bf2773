/*
 * Subscribes to logind's sleep signal over a private bus connection and holds the descriptor whose
 * closing lets the computer sleep. The caller waits on fd() and then calls dispatch, which drains
 * the queue and takes or drops the lock around the callback. connection_ is null or has the
 * subscription in place, and delayLock_ is -1 or a descriptor owned here. The two are independent,
 * so notices still come when no lock could be had.
 */
#include "platform/notices/Logind.h"

#include <dbus/dbus.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr int kCallTimeoutMs = 2000;

} // namespace

SleepNotices::SleepNotices() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    dbus_error_free(&error);
    if (c == nullptr) return;
    // libdbus would end the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    // The bus accepts a match for a sender that does not exist, so without this test ok() would be
    // true where no notice can come.
    const bool logind = dbus_bus_name_has_owner(c, kLogind, nullptr);
    if (logind) {
        dbus_bus_add_match(c,
                           "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
                           "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'",
                           &error);
    }
    if (!logind || dbus_error_is_set(&error)) {
        dbus_error_free(&error);
        dbus_connection_close(c);
        dbus_connection_unref(c);
        return;
    }
    connection_ = c;
    takeDelayLock();
}

SleepNotices::~SleepNotices() {
    releaseDelayLock();
    if (connection_ != nullptr) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
}

int SleepNotices::fd() const {
    int fd = -1;
    if (connection_ == nullptr || !dbus_connection_get_unix_fd(connection_, &fd)) return -1;
    return fd;
}

// Does nothing while a lock is held, so a wake notice with no sleep before it changes nothing.
// When the call fails or takes over 2000 ms, delayLock_ stays -1 and the next wake tries again.
void SleepNotices::takeDelayLock() {
    if (connection_ == nullptr || delayLock_ >= 0) return;
    DBusMessage* call = dbus_message_new_method_call(kLogind, kManagerPath, kManager, "Inhibit");
    if (call == nullptr) return;
    const char* what = "sleep";
    const char* who = "Orvane";
    const char* why = "Telling the other Orvanes that this computer goes to sleep.";
    const char* mode = "delay";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
                             DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, kCallTimeoutMs, &error);
    dbus_message_unref(call);
    int fd = -1;
    // libdbus hands out a duplicate of the descriptor: it outlives the reply and has to be closed
    // by releaseDelayLock.
    if (reply != nullptr && dbus_message_get_args(reply, &error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID))
        delayLock_ = fd;
    if (reply != nullptr) dbus_message_unref(reply);
    dbus_error_free(&error);
}

void SleepNotices::releaseDelayLock() {
    if (delayLock_ >= 0) {
        close(delayLock_);
        delayLock_ = -1;
    }
}

void SleepNotices::dispatch(const std::function<void(bool goingToSleep)>& notice) {
    if (connection_ == nullptr) return;
    dbus_connection_read_write(connection_, 0);
    while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
        dbus_bool_t sleeping = FALSE;
        if (dbus_message_is_signal(message, kManager, "PrepareForSleep") &&
            dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &sleeping, DBUS_TYPE_INVALID)) {
            if (sleeping) {
                if (notice) notice(true);
                releaseDelayLock(); // only now may the computer sleep
            } else {
                // The lock comes before the callback, so that a new sleep beginning while it runs
                // is delayed too. Signals that arrive during this blocking call are queued, and
                // the loop pops them.
                takeDelayLock();
                if (notice) notice(false);
            }
        }
        dbus_message_unref(message);
    }
    if (!dbus_connection_get_is_connected(connection_)) {
        // The bus went away: the notices that cannot come are simply absent.
        releaseDelayLock();
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        // From here fd() gives -1, and the caller must stop waiting on the old number, which is
        // closed.
        connection_ = nullptr;
    }
}

} // namespace orvane::platform
