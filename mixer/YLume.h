#pragma once
// The mixer surface: a model of one mixing console (strips in eight layers,
// desk-wide values, scenes, routing points and detail parameters) that
// controllers, mapped MIDI and peers play. With the profile "none" it is a
// virtual mixer of its own; the link to a real console and the control
// surfaces plug in through `restartTarget`, `toTarget`, `sendOsc`, `setLeaf`
// and `setSurface`.
//
// Like every device it has no lock and no thread: the device host holds its
// mutex around every call.
#include "devices/Device.h"
#include "midi/Osc.h"
#include "midi/Udp.h"
#include "mixer/desk/Driver.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane {

class YLume : public Device {
public:
    // Layers, in the order every table uses; 8 is the fader view "out"
    // (main, mono when there is one, then the matrices).
    static constexpr int kLayers = 8;
    static constexpr int kMain = 6;
    static constexpr int kMono = 7;
    static constexpr int kOut = 8;
    static constexpr const char* kKind[kLayers] = {"ch", "aux", "fx", "bus", "mtx", "dca", "main", "mono"};
    static constexpr float kRatios[12] = {1.1f, 1.3f, 1.5f, 2, 2.5f, 3, 4, 5, 7, 10, 20, 100};
    static constexpr const char* kKnobModes[4] = {"pan", "eq", "dyn", "send"};
    static constexpr int kSceneSlots = 100;
    static constexpr int kSlots = 5; // slot 0: the device's own port as a Mackie Control surface

    // Classes of keys beside the strip kinds 0 to 7.
    static constexpr int kRouting = 100;
    static constexpr int kGlobal = 101;
    static constexpr int kScene = 102;
    static constexpr int kLeaf = 103;
    static constexpr int kRack = 104; // the kind of an effects slot's detail parameters

    // Strip parameters.
    enum Param {
        pFader = 0,
        pOn = 1, // sub -1: the mute sense
        pPan = 2,
        pName = 3,
        pSend = 4, // sub: the send from 1
        pColor = 5,
        pSource = 6,
        pNone = 7, // the placeholder of keys that are no strip value
        pSolo = 8,
        pDcas = 9,
        pMgs = 10,
        pEqOn = 11,
        pBandType = 12, // 12 to 15: sub is the band from 1
        pBandF = 13,
        pBandG = 14,
        pBandQ = 15,
        pHpOn = 16,
        pHpF = 17,
        pGateOn = 18,
        pGateThr = 19,
        pDynOn = 20,
        pDynThr = 21,
        pDynRatio = 22,
        pDynAttack = 23,
        pDynRelease = 24,
        pDynGain = 25,
    };

    // Where a change comes from; changes from the desk are never sent back to it.
    enum class Source { Setting = 0, Controller = 1, Desk = 2 };

    struct Key {
        int kind = 0;
        int index = 0;
        int param = 0;
        int sub = 0;
        auto operator<=>(const Key&) const = default;
    };

    struct Band {
        float type = 2, freq = 0.5f, gain = 0.5f, q = 0.5f;
    };

    struct Strip {
        std::string name;
        float fader = 0;
        float pan = 0.5f;
        bool on = true;
        float meter = -90;
        int color = 0;
        int source = -1;
        bool solo = false;
        int dcas = 0;
        int mgs = 0;
        bool eqOn = false;
        bool hpOn = false;
        bool gateOn = false;
        bool dynOn = false;
        std::array<Band, 6> bands{};
        float hpf = 0.3f;
        float gateThr = 0;
        float dynThr = 1;
        float dynAtt = 0.08f;
        float dynRel = 0.5f;
        float dynMg = 0;
        int dynRatio = 5;
        std::vector<float> sends;
    };

    struct RouteItem {
        std::string address;
        int max = 0;
        int value = -1;
    };

    struct Global {
        std::string name;
        std::string address; // empty but on the X32
        char type = 'i';
        float value = 0;
        float max = 1;
        bool known = true;
    };

    struct Leaf {
        int kind = 0; // a layer, or 104 for an effects rack
        int index = 0;
        std::string name;
        std::string address;
        char oscType = 'f';
        // 'B' on/off, 'O' one of the choices, 'F' the fader law, 'G' logarithmic,
        // 'L' linear, 'N' a whole number, 'T' a text.
        char scale = 'L';
        float lo = 0, hi = 1;
        // Views of the definitions' texts, which live as long as the program.
        std::string_view unit = "";
        std::string_view choices = "";
        std::string_view group = "";
        float value = 0;
        std::string text;
        bool known = false;
    };

    struct Sent {
        int fader = -1, mute = -1, ring = -1, meter = -1, select = -1, solo = -1, rec = -1;
        std::string top, bottom;
    };

    struct CcMap {
        int channel = 0;
        std::array<int, 8> fader, knob, mute, solo, rec, select;
        std::array<int, 13> btn;
        std::map<std::string, std::string> fn, sfn;
        CcMap() {
            for (auto* row : {&fader, &knob, &mute, &solo, &rec, &select}) row->fill(-1);
            btn.fill(-1);
        }
    };

    struct Single {
        const char* name;
        const char* action;
        const char* shifted;
    };
    static const Single kSingles[13];

    struct Surface {
        std::string model;
        int offset = 0;
        int strips = 8;
        bool master = true;
        bool motor = false;
        bool display = true;
        bool colors = false;
        bool cc = false;
        std::array<Sent, 9> sent{};
        std::array<bool, 9> touched{};
        std::string colorsSent;
        bool active = false;
        CcMap map;
        std::string teach;
        std::vector<int> taught;
        bool shift = false;
        std::array<int, 13> fnSent;
        Surface() { fnSent.fill(-1); }
    };

    struct Touch {
        uint64_t seq = 0;
        std::string what, strip, from;
    };

    // The target.
    std::string profile = "none";
    std::string host;
    uint16_t port = 0;
    bool portDefault = true;
    std::array<int, kLayers> sizes{16, 0, 0, 4, 0, 4, 1, 0};
    std::array<int, kLayers> sizeSettings{-1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<RouteItem> routing;
    std::array<std::vector<Strip>, kLayers> strips;
    int layer = 0;
    int bank = 0;
    int selKind = 0;
    int selIndex = 1;
    bool mackie = true;
    bool stopped = false;
    // A scratch device that only tries settings: `restartTarget` records the
    // target but looks no name up, opens no socket and starts no driver.
    bool trial = false;
    std::unique_ptr<desk::Driver> driver;
    desk::Sizes driverSizes;
    int midiChannel = 1;
    bool midiChannelSet = false;
    std::string driverStatus;
    Udp udp;
    uint32_t hostAddress = 0;
    std::string status = "off";
    std::string detail;
    std::string model;
    uint64_t lastInMs = 0;
    uint64_t sentCount = 0;
    uint64_t receivedCount = 0;
    std::deque<Key> queries;
    std::set<Key> synced;
    std::set<Key> wanted;
    // Our questions not answered yet, per key: how many, and when the last
    // went out. Their answers bring the console's state, not changes made at
    // the desk; a question unanswered for `kAnswerMs` is no longer waited for.
    struct Asked {
        uint64_t atMs = 0;
        int waiting = 0;
    };
    std::map<Key, Asked> asked;
    bool ownAnswer = false; // the message being handled answers one of them
    // Address to key; an address can carry several keys (an X32 send level is
    // a strip send and a detail parameter), and an answer goes to each.
    std::unordered_multimap<std::string, Key> keyOf;
    // A restart for the same console keeps the leaves and the map made for
    // it, less what the last link learnt (values, headamp leaves): making
    // them again is thousands of allocations.
    std::string leavesFor; // the console the leaves were made for
    size_t madeLeaves = 0; // leaves made then; later ones came from the console
    std::string mapFor;    // the console the last map was made for
    std::unordered_multimap<std::string, Key> keptKeyOf;
    std::set<Key> keptWanted;
    size_t keptMainWanted = 0;
    uint64_t startMs = 0, lastRenewMs = 0, lastProbeMs = 0, lastQueryMs = 0, lastRetryMs = 0;
    bool heardLately = false; // the console answered within 6 s at the last tick
    bool secondPass = false;  // the keys still missing were queued once more
    bool lookingUp = false;   // the host's name is being looked up
    size_t mainWanted = 0;    // main keys in `wanted`
    size_t mainSynced = 0;    // main keys in `synced`
    uint64_t driverReceived = 0;
    std::vector<osc::Message> inbox; // one datagram's messages, kept for its capacity
    std::array<Surface, kSlots> slots;
    uint64_t lastFeedbackMs = 0;
    uint64_t lastMeterMs = 0;
    bool follow = true;
    uint64_t followHoldUntil = 0;
    std::vector<Leaf> leaves;
    std::map<std::string, int> leafIndex;
    std::map<int, std::string> headamps; // leaf of each "headamp/index" to its strip's name
    std::vector<Global> globals;
    int sof = 0;
    int lastSof = 1; // the bus sends on fader come back to
    int knobs = 0;
    Touch touch;
    std::array<std::string, kSceneSlots> sceneNames;
    std::array<int, kSceneSlots> sceneHas{};

    // The monotonic clock in milliseconds; tests step their own.
    uint64_t (*clock)() = steadyMs;

    YLume();

    const char* kind() const override { return "ylume"; }
    bool set(const std::string& key, const std::string& value, std::string& error) override;
    std::string describe() override;
    std::vector<std::pair<std::string, std::string>> config() override;
    void midiIn(int port, const uint8_t* bytes, size_t length) override;
    std::vector<int> surfaces() override;
    void outputOpened(int port) override;
    int targets() override { return 1; }
    void tick(uint64_t nowMs) override;
    void poll(uint64_t nowMs) override;
    void sockets(std::vector<unsigned long>& out) override;
    void stop() override;
    bool mappedValue(const std::string& role, float& value) override;
    int bankBase(const std::string& role) override;
    std::string resolveRole(const std::string& role) override;

    // Keys, roles and values.
    static int kindIndex(std::string_view word);
    static std::string stripName(int kind, int index);
    bool parseStrip(std::string_view text, Key& out) const;
    bool parseRole(std::string_view text, Key& out) const;
    float current(const Key& key) const;
    int numSends() const;
    uint16_t defaultPort() const;
    bool oscP() const;
    // The strip at a 0-based position of the current fader view.
    std::pair<int, int> viewStrip(int position) const;
    // Positions of the current fader view.
    int viewSize() const;
    std::string layerName() const;
    // A fader position as a level in dB: the X32 law (-90 for off) and the
    // Y-Lume app's.
    static double x32Db(double fader);
    static double ylumeDb(double fader);

    // Profile-shaped parts of the model.
    void makeGlobals();
    void applySizes();
    void resetFeedback();

    // Desk-wide values.
    void setGlobal(const std::string& name, float value, Source source);
    Global* global(const std::string& name);
    float gval(const std::string& name) const;
    // A console report for a routing point, desk-wide value or scene key
    // (after the link has found the key by its address).
    void fromDesk(const Key& key, const osc::Message& message);
    // The OSC address of a key; empty when it has none.
    std::string address(const Key& key) const;

    // Changes, touches and follow.
    void change(const Key& key, float value, const std::string& text, Source source);
    void touchOf(const std::string& what, const std::string& strip, Source source);
    void followStrip(int kind, int index, Source source);

    // Actions.
    bool applyAction(const std::string& name, float value, Source source);
    bool applyStripRole(const std::string& role, float value, Source source);
    void selectStrip(int kind, int index, Source source);
    void moveBank(int delta, Source source);
    void cycleView(int step);
    void jog(const std::string& target, int steps, Source source);

    // The link to the console and the control surfaces.
    void restartTarget();
    void toTarget(const Key& key, const Strip& strip);
    void sendOsc(const std::string& address, const std::vector<osc::Arg>& args);
    void setLeaf(const std::string& key, const std::string& value, std::string& error, Source source);
    // One datagram from the console's address: its OSC messages in order.
    void fromConsole(const uint8_t* data, size_t length, uint64_t nowMs);
    // One value a console driver reported.
    void fromDriver(int kind, int index, int param, int sub, float value);
    void probe(uint64_t nowMs);
    void renew(uint64_t nowMs);
    bool beh() const;
    static int deskIndex(int kind, int index);
    // The X32 fader law: a position 0..1 to dB (-1000 for off) and back.
    static float faderDb(float position);
    static float faderPosition(float db);

    // Detail parameters.
    void makeLeaves();
    int addLeaf(int kind, int index, std::string name, std::string path, char type, char scale, float lo, float hi,
                const char* unit, const char* choices, const char* group);
    bool setSurface(const std::string& key, const std::string& value, std::string& error);
    void fromCcSurface(int slot, const uint8_t* bytes, size_t length);
    void fromMackie(int slot, const uint8_t* bytes, size_t length);
    static std::string mapText(const CcMap& map);
    static std::string fnOf(const CcMap& map, int function, bool shift);
    static std::string defaultFn(int function, bool shift);
    static int singleIndex(std::string_view name);
    static bool parseMap(std::string_view text, CcMap& out, std::string& error);
    bool knobTarget(int knob, Key& key, float& value) const;
    // What the surfaces are sent: everything that differs from what each
    // slot was sent last, meters only when `meters`.
    void surfaceOutput(bool meters);
    void sendCcSurface(int slot);
    void lcd(int port, int position, const std::string& text);
    static std::string fit(std::string_view text, int width);
    std::string leafText(const Leaf& leaf) const;

private:
    Strip* stripOf(const Key& key);
    const Strip* stripOf(const Key& key) const;
    bool sceneAction(const std::string& name, float value, Source source);
    void sofTouch(Source source);
    // The link's share of a tick: the OSC conversation and the driver.
    void linkTick(uint64_t nowMs);
    // The steps of a restart after the host's address is known.
    void linkTo(uint32_t ip);
    void buildAddressMap();
    void makeRouting();
    std::string consoleShape() const;
    void addKey(std::string address, const Key& key);
    bool eligible(const Key& key) const;
    void fromConsole(const osc::Message& message);
    void meters(const std::string& blob);
    void leafFromConsole(int index, const osc::Arg& arg);
    // Keys whose answers make the link "connected": strip values up to the
    // mute groups, and desk-wide values.
    static bool mainKey(const Key& key);
    std::string stripAddress(const Key& key) const;
    void globalTouch(const std::string& name, Source source);
};

std::unique_ptr<Device> makeYLume();

} // namespace orvane
