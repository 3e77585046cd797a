/*
 * Tests the tree nodes in memory, with no store or manager involved: how sortBankList orders a
 * list of banks, which names and values the nodes accept, how children are found and indexed, and
 * how attribute lines are parsed. The order tests build a bank list from a short layout, sort it
 * and compare node addresses as well as names, since equal names would hide a swapped or lost
 * bank.
 */
#include "presets/preset_library_settings.h"
#include "presets/preset_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

PresetLibrarySettings gSettings("TarnWeave2", "TARN");

// A bank to build, with user false meaning a factory bank. The name is only borrowed, so its text
// has to outlive the layout.
struct B {
    const char* name;
    bool user;
};

std::vector<std::unique_ptr<BankNode>> makeBanks(const std::vector<B>& layout) {
    std::vector<std::unique_ptr<BankNode>> banks;
    for (const auto& s : layout) {
        banks.push_back(std::make_unique<BankNode>(&gSettings));
        banks.back()->setName(s.name);
        banks.back()->setUser(s.user);
    }
    return banks;
}

std::string order(const std::vector<std::unique_ptr<BankNode>>& banks) {
    std::string out;
    for (const auto& b : banks)
        out += std::string(out.empty() ? "" : ",") + b->name();
    return out;
}

// A bank moves ahead of one with a greater name, except that a user bank does not pass a factory
// bank. So "Beta" (factory), "Alpha" (user) stays as it is, and "Alpha" (user), "Beta" (factory)
// does too. In a mixed list the result therefore depends on the starting order and on how the sort
// proceeds; another algorithm could give a different one.
TEST(BankOrderTest, SmallLists) {
    struct Case {
        std::vector<B> banks;
        const char* sorted;
    } cases[] = {
        {{{"Alpha", true}, {"Beta", false}}, "Alpha,Beta"},
        {{{"Beta", false}, {"Alpha", true}}, "Beta,Alpha"},
        {{{"Beta", true}, {"Alpha", true}}, "Alpha,Beta"},
        {{{"Zulu", true}, {"Alpha", false}}, "Alpha,Zulu"},
        // A bank that goes before the first one moves to the front even when it does not go
        // before the bank right ahead of it.
        {{{"B", true}, {"C", false}, {"A", true}}, "A,B,C"},
        {{{"b", true}, {"B", true}, {"\xE9", true}, {"a", true}}, "B,a,b,\xE9"},
        {{{"Same", true}, {"Same", false}, {"Same", true}}, "Same,Same,Same"},
        {{}, ""},
    };
    for (auto& c : cases) {
        auto banks = makeBanks(c.banks);
        // Sorting moves the owning pointers, not the nodes, so the raw addresses still identify
        // each bank afterwards.
        std::vector<const BankNode*> before;
        for (const auto& b : banks)
            before.push_back(b.get());
        sortBankList(banks);
        EXPECT_EQ(order(banks), c.sorted);
        // The size is tested first because the empty case has no element 0.
        if (c.banks.size() == 3 && std::strcmp(c.banks[0].name, "Same") == 0) {
            for (std::size_t i = 0; i < banks.size(); ++i)
                EXPECT_EQ(banks[i].get(), before[i]) << "equal names keep their order";
        }
    }
}

// Among user banks alone the name decides, so the stable order is unique and std::stable_sort can
// supply it. Names come from n / 2 + 1 values, which forces duplicates: 31 banks share at most 16
// names. Seeding with n makes every run the same.
TEST(BankOrderTest, LongListsOfUserBanksEndSortedAndStable) {
    for (const std::size_t n : {31u, 32u, 33u, 65u, 100u, 257u}) {
        std::mt19937 rng(static_cast<unsigned>(n));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < n; ++i)
            names.push_back("N" + std::to_string(rng() % (n / 2 + 1)));
        // The layout is filled only after names is complete, because a growing vector moves its
        // strings and would leave the borrowed pointers dangling.
        std::vector<B> layout;
        for (const auto& s : names)
            layout.push_back({s.c_str(), true});
        auto banks = makeBanks(layout);
        std::vector<std::pair<std::string, const BankNode*>> expected;
        for (const auto& b : banks)
            expected.emplace_back(b->name(), b.get());
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        sortBankList(banks);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(banks[i].get(), expected[i].second) << "n=" << n << " i=" << i;
    }
}

// Every third bank is a user bank, 30 of 90. With both kinds mixed there is no single right order
// to compare with, so the test asks only that each node is still there exactly once.
TEST(BankOrderTest, LongMixedListKeepsEveryBank) {
    std::mt19937 rng(7);
    std::vector<std::string> names;
    std::vector<B> layout;
    for (int i = 0; i < 90; ++i)
        names.push_back("N" + std::to_string(rng() % 50));
    for (int i = 0; i < 90; ++i)
        layout.push_back({names[static_cast<std::size_t>(i)].c_str(), i % 3 == 0});
    auto banks = makeBanks(layout);
    std::vector<const BankNode*> all;
    for (const auto& b : banks)
        all.push_back(b.get());
    sortBankList(banks);
    ASSERT_EQ(banks.size(), all.size());
    for (const BankNode* b : all)
        EXPECT_EQ(std::count_if(banks.begin(), banks.end(), [&](auto& p) { return p.get() == b; }),
                  1);
}

TEST(PresetNodeTest, NamesAndLimits) {
    const std::string n255(255, 'n');
    const std::string n256(256, 'n');
    BankNode bank(&gSettings);
    SubBankNode sub(&gSettings);
    PresetNode preset;
    EXPECT_STREQ(bank.name(), "Bank?");
    EXPECT_STREQ(sub.name(), "SubBank?");
    EXPECT_STREQ(preset.name(), "Preset?");
    EXPECT_TRUE(bank.isUser());
    // The version is compared as four bytes by length, without relying on a terminator.
    EXPECT_EQ(std::string(bank.version, 4), "0000");
    // 255 bytes is the longest name. A longer or null one returns -1 and leaves the old name in
    // place, as the checks after it show.
    EXPECT_EQ(bank.setName(n255.c_str()), 0);
    EXPECT_EQ(bank.setName(n256.c_str()), -1);
    EXPECT_EQ(bank.setName(nullptr), -1);
    EXPECT_EQ(bank.name(), n255);
    EXPECT_EQ(preset.setName(n256.c_str()), -1);
    EXPECT_STREQ(preset.name(), "Preset?");
    NameValuePair pair;
    EXPECT_EQ(pair.setValue(n256.c_str()), -1);
    // The exact setter has no such limit and keeps all 256 bytes that setValue refused.
    pair.setValueExact(n256.c_str());
    EXPECT_EQ(pair.value(), n256);
}

// A node built with false accepts the call but keeps no parameter, so its count stays 0. A
// parameter index out of range, negative ones included, gives null.
TEST(PresetNodeTest, ParameterListOnlyWhenAsked) {
    PresetNode with;
    PresetNode without(false);
    with.addParameter(std::make_unique<NameValuePair>());
    without.addParameter(std::make_unique<NameValuePair>());
    EXPECT_EQ(with.parameterCount(), 1);
    EXPECT_EQ(without.parameterCount(), 0);
    EXPECT_EQ(without.parameter(0), nullptr);
    EXPECT_EQ(with.parameter(1), nullptr);
    EXPECT_EQ(with.parameter(-1), nullptr);
    // A bank of -1 marks a preset that has not been given a place in the tree.
    EXPECT_EQ(without.origin.bank, -1);
}

// Appending does not check for duplicates and numbers the children as they come; a search returns
// the first exact match, so the second "Pads" at index 2 is never the answer.
TEST(PresetNodeTest, FindIsExactAndFirst) {
    BankNode bank(&gSettings);
    for (const char* n : {"Pads", "pads", "Pads"}) {
        auto s = std::make_unique<SubBankNode>(&gSettings);
        s->setName(n);
        ASSERT_EQ(bank.appendSubBank(std::move(s)), 0);
    }
    EXPECT_EQ(bank.findSubBank("Pads"), 0);
    EXPECT_EQ(bank.findSubBank("pads"), 1);
    EXPECT_EQ(bank.findSubBank("PADS"), -1);
    EXPECT_EQ(bank.subBank(2)->index, 2);
    EXPECT_EQ(bank.subBank(3), nullptr);
    // Taking a child that does not exist returns null and removes nothing.
    EXPECT_EQ(bank.take(3), nullptr);
    EXPECT_EQ(bank.subBankCount(), 3);
}

TEST(AttributeListTest, ParseLine) {
    struct Case {
        const char* text;
        int result;
        int count;
        const char* name;
        const char* value;
    } cases[] = {
        {"A=1=2", 0, 1, "A", "1=2"},   {"A=3", 0, 1, "A", "1=2"}, // the first value of a name wins
        {"B=", 0, 2, "B", ""},         {"C", -1, 2, nullptr, nullptr},
        {"", -1, 2, nullptr, nullptr}, {"=v", 0, 3, "", "v"},
    };
    // One list serves all the cases, so the counts build up: 1, 1, 2, 2, 2, 3. A line splits at
    // its first "=", which leaves "1=2" as the value of A. A repeated name returns 0 without being
    // added, a line without "=" returns -1, and an empty name or value is allowed.
    AttributeList list;
    for (const auto& c : cases) {
        EXPECT_EQ(list.parseLine(c.text), c.result) << c.text;
        EXPECT_EQ(list.count(), c.count) << c.text;
        if (c.name != nullptr) {
            // The entry is looked up by name, so the test does not depend on the order within the
            // list.
            bool found = false;
            for (int i = 0; i < list.count(); ++i)
                if (std::strcmp(list.at(i)->name(), c.name) == 0) {
                    EXPECT_STREQ(list.at(i)->value(), c.value);
                    found = true;
                }
            EXPECT_TRUE(found) << c.text;
        }
    }
    // A name or a value of 128 bytes is refused, while a value of 127 still fits.
    EXPECT_EQ(list.parseLine((std::string(128, 'n') + "=1").c_str()), -1);
    EXPECT_EQ(list.parseLine(("n=" + std::string(128, 'v')).c_str()), -1);
    EXPECT_EQ(list.parseLine(("m=" + std::string(127, 'v')).c_str()), 0);
    EXPECT_EQ(list.parseLine(nullptr), -1);
    EXPECT_EQ(list.at(list.count()), nullptr);
}

} // namespace
