// The "wan." commands of the relay web API inside the engine program, against
// the relay stand-in: sign-in, place, device lists, invitations, sign-out.
#include "relay_engine.h"
#include "wan/LinkKeys.h"
#include "wan/WanText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orvane {
namespace {

using test::RelayStandIn;

std::string wanRelayText(const juce::var& value) { return value.toString().toStdString(); }

TEST(WanRelayCommands, SignInPlaceDevicesInvitationsAndSignOutAnswerAsTheInterfaceExpects) {
    if (!RelayStandIn::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    RelayStandIn standIn;
    ASSERT_TRUE(standIn.ready());
    test::RelayEngine engine({"--relay", standIn.url(), "--no-m2"});
    ASSERT_TRUE(engine.ready());
    const auto ask = [&](const std::string& request) { return engine.ask(request); };

    // A refused token: the relay's words and no answer.
    standIn.answer("POST", "/v1/login", 401, R"({"ok":false,"error":"That token has expired."})", 0, 1);
    juce::var reply = ask(R"({"cmd":"wan.signin","token":"old"})");
    EXPECT_FALSE(static_cast<bool>(reply["ok"]));
    EXPECT_EQ(wanRelayText(reply["error"]), "That token has expired.");
    EXPECT_TRUE(reply["result"].isVoid());

    reply = ask(R"({"cmd":"wan.signin","token":"alice"})");
    ASSERT_TRUE(static_cast<bool>(reply["ok"])) << wanRelayText(reply["error"]);
    EXPECT_TRUE(static_cast<bool>(reply["result"]["signedIn"]));
    EXPECT_EQ(wanRelayText(reply["result"]["account"]), "Account alice");
    const std::string self = wanRelayText(reply["result"]["device"]);
    const std::string fingerprint = wanRelayText(reply["result"]["fingerprint"]);

    reply = ask(R"({"cmd":"wan.place","mode":"city","city":"Oslo","cc":"NO","lat":59.91,"lon":10.75})");
    ASSERT_TRUE(static_cast<bool>(reply["ok"])) << wanRelayText(reply["error"]);
    EXPECT_EQ(wanRelayText(reply["result"]["place"]), "city");
    EXPECT_EQ(wanRelayText(reply["result"]["placeGeo"]["city"]), "Oslo");
    // Latitude ends at 90, so 90.5 is just out of range; the request also leaves out "lon". This
    // refusal has a fixed text, unlike the ones for wrong types below.
    EXPECT_EQ(wanRelayText(ask(R"({"cmd":"wan.place","mode":"city","city":"Oslo","lat":90.5})")["error"]),
              "That place was not understood.");
    // A value of the wrong type is refused by name and leaves the place as it was.
    for (const char* wrong :
         {R"({"cmd":"wan.place","mode":"city","city":"Bergen","lat":"north","lon":5.3})",
          R"({"cmd":"wan.place","mode":["city"],"city":"Bergen"})", R"({"cmd":"wan.forceRelay","on":"maybe"})"}) {
        reply = ask(wrong);
        EXPECT_FALSE(static_cast<bool>(reply["ok"])) << wrong;
        // The full texts differ with the member at fault ("lat" as text, "mode" as a list, "on" as
        // text), so the test looks for the word they share.
        EXPECT_NE(wanRelayText(reply["error"]).find(" takes "), std::string::npos) << wrong;
    }
    // Two of the refused requests named Bergen. Oslo shows that a request with one wrong member is
    // not applied in part.
    EXPECT_EQ(wanRelayText(ask(R"({"cmd":"wan.status"})")["result"]["placeGeo"]["city"]), "Oslo");

    // Bob, of another account, invites this computer.
    wancrypto::KeyPair bobKeys;
    // The test makes Bob's keys itself, so it can work out the key check and the fingerprint that
    // the engine should arrive at.
    ASSERT_TRUE(wancrypto::x25519Generate(bobKeys));
    const std::string bobTicket = standIn
                                      .control("POST", "/device",
                                               R"({"token":"bob","id":"tbob","name":"Bob's rig","key":")" +
                                                   b64(bobKeys.publicKey.data(), 32) + "\"}")["ticket"]
                                      .asText();
    std::string invite, error;
    int32_t status = 0;
    mac::httpRequest("POST", standIn.url() + "/v1/invites", {{"Authorization", "Ticket " + bobTicket}}, "{}", 10000,
                     invite, status, error);
    // The relay supplies the first part of the code; the part after the dash is computed from
    // Bob's public key. The complete code therefore names both an invitation and the key to
    // expect.
    const std::string bobCode =
        wanjson::parse(invite)["code"].asText() + "-" + wancrypto::keyCheck(bobKeys.publicKey.data());
    reply = ask(R"({"cmd":"wan.accept","code":")" + bobCode + "\"}");
    ASSERT_TRUE(static_cast<bool>(reply["ok"])) << wanRelayText(reply["error"]);
    EXPECT_EQ(wanRelayText(reply["result"]["device"]), "tbob");

    reply = ask(R"({"cmd":"wan.devices"})");
    ASSERT_TRUE(static_cast<bool>(reply["ok"])) << wanRelayText(reply["error"]);
    // The lists are compared in order, so moving a member fails here just as a missing one does.
    EXPECT_EQ(test::keys(reply["result"]), (std::vector<std::string>{"mine", "shared"}));
    const juce::var mine = reply["result"]["mine"];
    // Alice's account has this computer as its one device; Bob's belongs to another account and
    // appears under "shared".
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(test::keys(mine[0]), (std::vector<std::string>{"id", "name", "online", "thisDevice", "lastSeen",
                                                             "fingerprint", "accountName", "link", "geo"}));
    EXPECT_EQ(wanRelayText(mine[0]["id"]), self);
    EXPECT_TRUE(static_cast<bool>(mine[0]["thisDevice"]));
    EXPECT_EQ(wanRelayText(mine[0]["fingerprint"]), fingerprint);
    // The city set with "wan.place" earlier comes back in the device list.
    EXPECT_EQ(wanRelayText(mine[0]["geo"]["city"]), "Oslo");
    const juce::var shared = reply["result"]["shared"];
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(wanRelayText(shared[0]["id"]), "tbob");
    EXPECT_EQ(wanRelayText(shared[0]["accountName"]), "Account bob");
    EXPECT_EQ(wanRelayText(shared[0]["fingerprint"]), wancrypto::fingerprint(bobKeys.publicKey.data()));
    // rfind with position 0 tests the beginning: the id of a sharing starts with "sh-".
    EXPECT_EQ(wanRelayText(shared[0]["link"]).rfind("sh-", 0), 0u);

    // The accepted device is a wanted, pinned link reached by invitation.
    const juce::var links = ask(R"({"cmd":"wan.status"})")["result"]["links"];
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(wanRelayText(links[0]["device"]), "tbob");
    EXPECT_EQ(wanRelayText(links[0]["state"]), "waiting");
    EXPECT_TRUE(static_cast<bool>(links[0]["wanted"]));
    EXPECT_TRUE(static_cast<bool>(links[0]["pinned"]));
    EXPECT_TRUE(static_cast<bool>(links[0]["viaInvite"]));

    reply = ask(R"({"cmd":"wan.invite"})");
    ASSERT_TRUE(static_cast<bool>(reply["ok"])) << wanRelayText(reply["error"]);
    const std::string code = wanRelayText(reply["result"]["code"]);
    EXPECT_EQ(code.size(), 13u);
    // Eight characters, a dash at index 8 and the first four characters of this computer's
    // fingerprint make 8 + 1 + 4 = 13.
    EXPECT_EQ(code.substr(8), "-" + fingerprint.substr(0, 4));
    // A JSON whole number arrives as int or int64 depending on its size, so either type is
    // accepted.
    EXPECT_TRUE(reply["result"]["expires"].isInt64() || reply["result"]["expires"].isInt());

    EXPECT_EQ(wanRelayText(ask(R"({"cmd":"wan.accept","code":"7KQ2"})")["error"]),
              "An invitation code looks like 7KQ2-M4R9-XT3F.");
    reply = ask(R"({"cmd":"wan.unshare","link":")" + wanRelayText(shared[0]["link"]) + "\"}");
    EXPECT_TRUE(static_cast<bool>(reply["ok"])) << wanRelayText(reply["error"]);
    EXPECT_EQ(wanRelayText(ask(R"({"cmd":"wan.unshare","link":"a/b c"})")["error"]), "That sharing is not known.");
    // The id "a/b c" must reach the relay as a single path segment. An unescaped slash would split
    // it in two and ask for a different path.
    EXPECT_EQ(standIn.requests("/v1/links/a%2Fb%20c").size(), 1u);

    reply = ask(R"({"cmd":"wan.signout"})");
    ASSERT_TRUE(static_cast<bool>(reply["ok"]));
    EXPECT_EQ(test::keys(reply["result"]).size(), 0u);
    EXPECT_FALSE(static_cast<bool>(ask(R"({"cmd":"wan.status"})")["result"]["signedIn"]));
    // The engine is still running here, so the cleared sign-in has to be on disk by the time
    // "wan.signout" answers.
    std::ifstream in(engine.home / "data/wan.json");
    const std::string state((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text is matched with its member order and without spaces, and both values must be empty.
    EXPECT_NE(state.find(R"("ticket":"","ticketKey":"",)"), std::string::npos) << state;
    EXPECT_EQ(wanRelayText(ask(R"({"cmd":"wan.devices"})")["error"]), "Sign in with your QZ account first.");

    EXPECT_EQ(engine.ask(R"({"cmd":"quit"})")["ok"], juce::var(true));
    EXPECT_EQ(engine.process->waitExit(), 0);
}

} // namespace
} // namespace orvane
