#pragma once
// Helpers for the spaces tests: a spaces object on an engine that is made
// but not started (no peers, nothing sent), requests and replies, and a
// JSON rendering of the reader's trees.
#include "engine/Engine.h"
#include "midi/Json.h"
#include "spaces/SpaceReader.h"
#include "spaces/Spaces.h"

#include <gtest/gtest.h>

#include <charconv>
#include <memory>
#include <regex>
#include <string>

namespace orvane::test {

inline EngineConfig spacesConfig(const std::string& name) {
    EngineConfig config;
    config.name = name;
    config.bind = "127.0.0.1";
    config.advertise = config.browse = config.virtualPorts = config.localMidi = config.systemNotices = false;
    config.autoLinks = false;
    return config;
}

inline void renderText(const std::string& text, std::string& out) {
    Json quoted;
    quoted.quote(text);
    out += quoted.text;
}

// The reader's tree as JSON: keys in document order, numbers with 17
// digits, every byte below 0x20 escaped and everything else as it is.
inline void render(const sj::V& v, std::string& out) {
    switch (v.type) {
    case sj::V::boolean:
        out += v.flag ? "true" : "false";
        break;
    case sj::V::numeric: {
        char buffer[40];
        out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v.number, std::chars_format::general, 17).ptr);
        break;
    }
    case sj::V::string:
        renderText(v.text, out);
        break;
    case sj::V::array:
        out += '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i) out += ',';
            render(v.items[i], out);
        }
        out += ']';
        break;
    case sj::V::object:
        out += '{';
        for (size_t i = 0; i < v.members.size(); ++i) {
            if (i) out += ',';
            renderText(v.members[i].first, out);
            out += ':';
            render(v.members[i].second, out);
        }
        out += '}';
        break;
    default:
        out += "null";
    }
}

inline std::string render(const sj::V& v) {
    std::string out;
    render(v, out);
    return out;
}

// A spaces object named `self`, its engine made but never started.
struct Here {
    explicit Here(const std::string& self = "Stage Mac")
        : engine(std::make_unique<Engine>(spacesConfig(self))), spaces(std::make_unique<Spaces>(*engine, nullptr)) {}

    struct Answer {
        bool ok;
        std::string reply;
        std::string error;
    };
    Answer ask(const std::string& request) {
        Answer a;
        a.ok = spaces->command(request, a.reply, a.error);
        return a;
    }
    // The reply of a command that must succeed, parsed.
    sj::V must(const std::string& request) {
        const Answer a = ask(request);
        EXPECT_TRUE(a.ok) << request << ": " << a.error;
        return sj::parse(a.reply);
    }
    std::string create(const std::string& tpl = "blank") {
        return must(R"({"cmd":"space.create","template":")" + tpl + R"("})")["id"].str();
    }
    sj::V view() { return sj::parse(spaces->json()); }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<Spaces> spaces;
};

// A command refused in a space set up by `extra`, with this Orvane in `role`.
struct RefusalCase {
    std::string extra;
    std::string role;
    std::string cmd;
    std::string members;
    std::string error;
};

// One space "s" named "Sunday", loaded with the person "Ana": this
// Orvane ("Stage Mac") has `role` in it beside "FOH" with `other`, who is
// away, so that what goes to FOH waits in the outbox. Extra keys go into
// the space.
struct InSpace : Here {
    explicit InSpace(const std::string& extra = "", const std::string& role = "owner",
                     const std::string& other = "operator") {
        EXPECT_TRUE(spaces->load(R"({"person":"Ana","spaces":[{"id":"s","name":"Sunday","members":[
            {"orvane":"Stage Mac","role":")" +
                                 role + R"("},{"orvane":"FOH","role":")" + other + R"("}])" + extra + "}]}"));
    }
    Space& space() { return *spaces->find("s"); }
    // A command on the space, with the request's other members.
    Answer run(const std::string& cmd, const std::string& members = "") {
        return ask(R"({"cmd":")" + cmd + R"(","space":"s")" + (members.empty() ? "" : "," + members) + "}");
    }
    sj::V ok(const std::string& cmd, const std::string& members = "") {
        const Answer a = run(cmd, members);
        EXPECT_TRUE(a.ok) << cmd << " " << members << ": " << a.error;
        return sj::parse(a.reply);
    }
    // A command that must be refused in these words and change nothing:
    // not what is saved (but for the ages that grow with the clock), not
    // the change count, and nothing sent.
    void refused(const std::string& cmd, const std::string& members, const std::string& error) {
        const auto saved = [&] {
            static const std::regex ages(R"re("(showAgoMs|cueAgoMs|elapsedMs)":-?\d+)re");
            return std::regex_replace(spaces->save(), ages, "_");
        };
        const std::string before = saved();
        const uint64_t count = spaces->changeCount();
        const Answer a = run(cmd, members);
        EXPECT_FALSE(a.ok) << cmd << " " << members;
        EXPECT_EQ(a.error, error) << cmd << " " << members;
        EXPECT_EQ(a.reply, "{}") << cmd;
        EXPECT_EQ(saved(), before) << cmd << " " << members;
        EXPECT_EQ(spaces->changeCount(), count) << cmd << " " << members;
        EXPECT_EQ(spaces->outboxSize(), 0u) << cmd;
    }
    // The last log line as who|kind|level|event|detail.
    std::string last() {
        const auto& l = space().log.back();
        return l.who + "|" + l.kind + "|" + l.level + "|" + l.event + "|" + l.detail;
    }
};

} // namespace orvane::test
