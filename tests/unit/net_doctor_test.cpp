// The choice of cards and the doctor's reading of the system's tables, on
// listings and tables given here (the namespace cases are doctor_test.sh).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/net_cards.h"
#include "core/net_doctor.h"

namespace {

using qdx::base::CardUse;
using qdx::base::NetCard;

std::uint32_t Ip(const char* t) {
    in_addr a{};
    inet_pton(AF_INET, t, &a);
    return a.s_addr;
}

NetCard Card(const char* name, const char* ip, const char* mask, bool up = true,
             bool running = true, bool mc = true, bool bc = true, bool loopback = false) {
    NetCard c;
    c.name = name;
    c.address = Ip(ip);
    c.mask = Ip(mask);
    c.up = up;
    c.running = running;
    c.multicast = mc;
    c.broadcast = bc;
    c.loopback = loopback;
    return c;
}

std::string Names(const qdx::base::CardChoice& c) {
    std::string s;
    for (const NetCard& x : c.cards) {
        s += (s.empty() ? "" : ",") + x.name;
    }
    return s;
}

const std::vector<NetCard> kHost{
    Card("lo", "127.0.0.1", "255.0.0.0", true, true, false, false, true),
    Card("eth0", "198.18.0.1", "255.255.0.0"),
    Card("eth0", "198.18.9.1", "255.255.255.0"),  // a second address: the card once
    Card("wlan0", "198.19.0.1", "255.255.0.0"),
    Card("usb0", "198.51.100.1", "255.255.255.0", false),                    // down
    Card("docker0", "203.0.113.1", "255.255.255.0", true, false),            // no carrier
    Card("tun0", "192.0.2.1", "255.255.255.255", true, true, false, false),  // point to point
};

TEST(ChooseCards, Table) {
    struct Case {
        CardUse use;
        const char* limit;
        const char* cards;
        bool perCard;
        const char* missing;
    } cases[] = {
        {CardUse::kMulticast, nullptr, "eth0,wlan0", true, ""},
        {CardUse::kBroadcast, nullptr, "eth0,wlan0", true, ""},
        {CardUse::kMulticast, "", "eth0,wlan0", true, ""},
        {CardUse::kMulticast, "wlan0", "wlan0", true, ""},
        {CardUse::kMulticast, " eth0 , wlan0,,", "eth0,wlan0", true, ""},
        // A named card without carrier is used (the user asked for it); a
        // named card that is down, or unknown, is missing.
        {CardUse::kMulticast, "docker0,usb0,nosuch", "docker0", true, "usb0,nosuch"},
        // Loopback only when named: tests on one machine.
        {CardUse::kMulticast, "lo", "lo", true, ""},
        {CardUse::kMulticast, "tun0", "", false, "tun0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit ? c.limit : "(unset)");
        const auto choice = qdx::base::ChooseCards(c.use, kHost, c.limit);
        EXPECT_EQ(Names(choice), c.cards);
        EXPECT_EQ(choice.PerCard(), c.perCard);
        std::string missing;
        for (const auto& m : choice.missing) {
            missing += (missing.empty() ? "" : ",") + m;
        }
        EXPECT_EQ(missing, c.missing);
    }
}

TEST(ChooseCards, OneCardOrNoneButLoopbackIsTheDefaultRoute) {
    const std::vector<NetCard> one{kHost[0], kHost[1]};
    EXPECT_FALSE(qdx::base::ChooseCards(CardUse::kMulticast, one, nullptr).PerCard());
    EXPECT_FALSE(qdx::base::ChooseCards(CardUse::kMulticast, {kHost[0]}, nullptr).PerCard());
    // Limited to that one card, it is used by name.
    EXPECT_TRUE(qdx::base::ChooseCards(CardUse::kMulticast, one, "eth0").PerCard());
}

TEST(CardHolding, TheCardWhoseSubnetHoldsTheAddress) {
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "198.18.1.7"), "eth0");
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "198.18.9.7"), "eth0");
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "198.19.4.4"), "wlan0");
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "203.0.113.9"), "docker0");
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "127.0.0.1"), "lo");
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "192.0.2.99"), "");
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "not an address"), "");
}

// The address is read as every address is (decimal parts, leading zeros
// too), so the card column and the journal agree with what qdxctl accepted.
TEST(CardHolding, AnAddressWithLeadingZerosIsTheSameAddress) {
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "198.018.001.007"), "eth0");
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "198.019.004.004"), "wlan0");
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "198.18.1.7 "), "");
    EXPECT_EQ(qdx::core::CardOfAddress(kHost, "198.18.1"), "");
}

// A card that is down holds no camera, whatever its prefix or its place in
// the listing: the card column and the journal name the card that is up.
TEST(CardHolding, ACardThatIsUpWinsOverADownOne) {
    const NetCard up = Card("eth0", "198.18.0.1", "255.255.0.0");
    const NetCard downLonger = Card("usb1", "198.18.5.1", "255.255.255.0", false);
    const NetCard downSame = Card("usb2", "198.18.0.2", "255.255.0.0", false);
    const NetCard upLonger = Card("eth1", "198.18.5.2", "255.255.255.0");
    struct {
        std::vector<NetCard> cards;
        const char* ip;
        const char* card;
    } cases[] = {
        {{downLonger, up}, "198.18.5.9", "eth0"},
        {{up, downLonger}, "198.18.5.9", "eth0"},
        {{downSame, up}, "198.18.7.7", "eth0"},
        {{up, downSame}, "198.18.7.7", "eth0"},
        // Among cards that are up, the longest prefix.
        {{up, upLonger, downLonger}, "198.18.5.9", "eth1"},
        {{downLonger, upLonger, up}, "198.18.5.9", "eth1"},
        // Only down cards: the one that holds it all the same.
        {{downLonger}, "198.18.5.9", "usb1"},
    };
    for (const auto& c : cases) {
        std::string order;
        for (const NetCard& x : c.cards) {
            order += x.name + " ";
        }
        SCOPED_TRACE(order + c.ip);
        EXPECT_EQ(qdx::core::CardOfAddress(c.cards, c.ip), c.card);
        in_addr a{};
        ASSERT_EQ(inet_pton(AF_INET, c.ip, &a), 1);
        const NetCard* held = qdx::base::CardHolding(c.cards, a.s_addr);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->name, c.card);
    }
}

TEST(Diagnose, ACardLimitThatNamesNoCardNamesWhatTheUserUsed) {
    for (const char* source : {"QDXNET_INTERFACES", "--interface"}) {
        SCOPED_TRACE(source);
        qdx::core::NetFacts f;
        f.addresses = kHost;
        f.multicastCards = qdx::base::ChooseCards(CardUse::kMulticast, kHost, "nosuch");
        f.broadcastCards = qdx::base::ChooseCards(CardUse::kBroadcast, kHost, "nosuch");
        f.cardLimitSource = source;
        std::string text;
        for (const qdx::core::Finding& x : qdx::core::Diagnose(f)) {
            text += qdx::core::FindingLine(x) + "\n";
        }
        EXPECT_NE(text.find(std::string("PROBLEM ") + source + " names nosuch"), std::string::npos)
            << text;
        const char* other =
            std::string(source) == "--interface" ? "QDXNET_INTERFACES" : "--interface";
        EXPECT_EQ(text.find(other), std::string::npos) << text;
    }
}

TEST(UdpTable, PortsInodesAndDrops) {
    const std::string text =
        "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode ref pointer drops\n"
        "  81: 00000000:EA66 00000000:0000 07 00000000:00000000 00:00000000 00000000     0  "
        "      0 4242 2 0000000000000000 17\n"
        "  86: 0100007F:EA6B 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000  "
        "      0 99 2 0000000000000000 0\n";
    const auto rows = qdx::base::ParseUdpTable(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].localPort, 60006);
    EXPECT_EQ(rows[0].inode, 4242u);
    EXPECT_EQ(rows[0].drops, 17u);
    EXPECT_EQ(rows[1].localPort, 60011);
    EXPECT_EQ(rows[1].localAddress, Ip("127.0.0.1"));
}

std::vector<std::string> Problems(const qdx::core::NetFacts& f) {
    std::vector<std::string> out;
    for (const auto& x : qdx::core::Diagnose(f)) {
        if (x.level == qdx::core::Finding::Level::kProblem) {
            out.push_back(x.text);
        }
    }
    return out;
}

qdx::core::NetFacts Healthy() {
    qdx::core::NetFacts f;
    f.addresses = {kHost[1]};
    f.multicastCards = qdx::base::ChooseCards(CardUse::kMulticast, f.addresses, nullptr);
    f.broadcastCards = f.multicastCards;
    f.routes = {{"eth0", 0, 0, true}};
    f.rmemMax = 67108864;
    return f;
}

TEST(Diagnose, Firewalls) {
    struct Case {
        const char* tool;
        const char* rules;
        const char* problem;  // a piece of the one problem, or "" for none
    } cases[] = {
        {"nft",
         "table inet filter {\n chain input {\n  type filter hook input priority filter; "
         "policy accept;\n  udp dport 60006 drop\n }\n}\n",
         "drops UDP port 60006: udp dport 60006 drop"},
        {"nft",
         "table inet filter {\n chain input {\n  type filter hook input priority filter; "
         "policy drop;\n  tcp dport 22 accept\n }\n}\n",
         "drops what it does not accept on input"},
        {"nft",
         "table inet filter {\n chain input {\n  type filter hook input priority filter; "
         "policy drop;\n  udp dport { 60006, 60011, 60022 } accept\n }\n}\n",
         ""},
        {"nft", "table inet filter {\n chain input {\n  udp dport 600060 drop\n }\n}\n", ""},
        {"iptables",
         "*filter\n:INPUT ACCEPT [0:0]\n-A INPUT -p udp -m udp --dport 60011 -j REJECT\n",
         "drops UDP port 60011"},
        {"iptables", "*filter\n:INPUT DROP [0:0]\n-A INPUT -p tcp --dport 22 -j ACCEPT\n",
         "drops what it does not accept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        qdx::core::NetFacts f = Healthy();
        f.firewallTool = c.tool;
        f.firewallRules = c.rules;
        const auto problems = Problems(f);
        if (*c.problem == '\0') {
            EXPECT_TRUE(problems.empty()) << problems.front();
        } else {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
        }
    }
}

TEST(Diagnose, HealthyHostHasNoProblem) {
    EXPECT_TRUE(Problems(Healthy()).empty());
}

TEST(Diagnose, RpFilterOnlyWhereRepliesHaveNoWayBack) {
    qdx::core::NetFacts f = Healthy();
    f.rpFilter = {{"eth0", 1}};
    EXPECT_TRUE(Problems(f).empty());  // the default route is on eth0 itself
    f.routes = {{"eth0", Ip("224.0.0.0"), Ip("240.0.0.0"), true}};
    ASSERT_EQ(Problems(f).size(), 1u);
    EXPECT_NE(Problems(f)[0].find("rp_filter is strict (1) on eth0"), std::string::npos);
    f.rpFilter = {{"eth0", 2}};
    EXPECT_TRUE(Problems(f).empty());
}

}  // namespace
