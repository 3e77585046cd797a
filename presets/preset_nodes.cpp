/*
 * Edits the bank, sub-bank and preset tree in memory and sorts the list of banks. Banks own their
 * sub-banks through smart pointers, while a sub-bank keeps raw preset pointers and deletes them
 * unless it holds references. Appending numbers a node with the list's length, but taking one out
 * leaves the other indexes as they were, so a reorder has to come between a take and the next
 * append.
 */
#include "presets/preset_nodes.h"

#include "presets/preset_file_error.h"

#include <algorithm>
#include <cstring>

namespace {

// The check comes before the assignment, so a refused text leaves target as it was. The limit
// counts bytes: 255 pass, 256 do not.
int setLimitedName(std::string& target, const char* text) {
    if (text == nullptr || std::strlen(text) > PresetNode::kMaxName) return -1;
    target = text;
    return 0;
}

} // namespace

// ---- pairs and attributes ----

int NameValuePair::setName(const char* text) {
    return setLimitedName(name_, text);
}
int NameValuePair::setValue(const char* text) {
    return setLimitedName(value_, text);
}

const NameValuePair* AttributeList::at(int i) const {
    return i >= 0 && i < count() ? pairs_[static_cast<std::size_t>(i)].get() : nullptr;
}

bool AttributeList::contains(const char* name) const {
    if (name == nullptr) return false;
    return std::any_of(pairs_.begin(), pairs_.end(),
                       [&](const auto& p) { return std::strcmp(p->name(), name) == 0; });
}

void AttributeList::add(std::unique_ptr<NameValuePair> pair) {
    if (pair) pairs_.push_back(std::move(pair));
}

// "a=b=c" gives the name "a" and the value "b=c", and "=x" is accepted with an empty name. Lengths
// are checked before duplicates, so a repeated name with too long a value gives -1, not 0.
int AttributeList::parseLine(const char* text) {
    if (text == nullptr) return -1;
    const char* eq = std::strchr(text, '=');
    if (eq == nullptr) return -1;
    const std::string name(text, eq);
    const std::string value(eq + 1);
    if (name.size() > kMaxPart || value.size() > kMaxPart) return -1;
    if (contains(name.c_str())) return 0;
    auto pair = std::make_unique<NameValuePair>();
    pair->setNameExact(name.c_str());
    pair->setValueExact(value.c_str());
    add(std::move(pair));
    return 0;
}

// ---- presets ----

int PresetNode::setName(const char* text) {
    return setLimitedName(name_, text);
}

void PresetNode::addParameter(std::unique_ptr<NameValuePair> pair) {
    if (hasParameters_ && pair) parameters_.push_back(std::move(pair));
}

const NameValuePair* PresetNode::parameter(int i) const {
    return i >= 0 && i < parameterCount() ? parameters_[static_cast<std::size_t>(i)].get()
                                          : nullptr;
}

// ---- sub-banks ----

SubBankNode::~SubBankNode() {
    clear();
}

void SubBankNode::clear() {
    if (!references_)
        for (PresetNode* p : presets_)
            delete p;
    presets_.clear();
}

int SubBankNode::setName(const char* text) {
    return setLimitedName(name_, text);
}

PresetNode* SubBankNode::preset(int k) const {
    return k >= 0 && k < presetCount() ? presets_[static_cast<std::size_t>(k)] : nullptr;
}

int SubBankNode::findPreset(const char* name) const {
    if (name == nullptr) return -1;
    for (int k = 0; k < presetCount(); ++k)
        if (std::strcmp(presets_[static_cast<std::size_t>(k)]->name(), name) == 0) return k;
    return -1;
}

int SubBankNode::appendPreset(std::unique_ptr<PresetNode> node) {
    if (!node || references_) return kFileNotOpened;
    node->index = presetCount();
    presets_.push_back(node.release());
    return kFileOk;
}

void SubBankNode::addPresetReference(PresetNode* node) {
    if (node != nullptr) presets_.push_back(node);
}

// The old pointers are overwritten without a delete, so in an owning sub-bank order has to hold
// each current preset exactly once: one left out leaks, one listed twice is deleted twice by
// clear().
void SubBankNode::reorder(std::vector<PresetNode*> order) {
    presets_ = std::move(order);
    for (std::size_t p = 0; p < presets_.size(); ++p)
        presets_[p]->index = static_cast<int>(p);
}

// After take(0) on three presets the remaining indexes are 1 and 2 while presetCount() is 2, so an
// append now would give out index 2 again.
std::unique_ptr<PresetNode> SubBankNode::take(int k) {
    if (k < 0 || k >= presetCount() || references_) return nullptr;
    std::unique_ptr<PresetNode> node(presets_[static_cast<std::size_t>(k)]);
    presets_.erase(presets_.begin() + k);
    return node;
}

// ---- banks ----

int BankNode::setName(const char* text) {
    return setLimitedName(name_, text);
}

SubBankNode* BankNode::subBank(int j) const {
    return j >= 0 && j < subBankCount() ? subBanks_[static_cast<std::size_t>(j)].get() : nullptr;
}

int BankNode::findSubBank(const char* name) const {
    if (name == nullptr) return -1;
    for (int j = 0; j < subBankCount(); ++j)
        if (std::strcmp(subBanks_[static_cast<std::size_t>(j)]->name(), name) == 0) return j;
    return -1;
}

int BankNode::appendSubBank(std::unique_ptr<SubBankNode> node) {
    if (!node) return kFileNotOpened;
    node->index = subBankCount();
    subBanks_.push_back(std::move(node));
    return kFileOk;
}

void BankNode::reorder(const std::vector<SubBankNode*>& order, std::unique_ptr<SubBankNode> added) {
    // The new sub-bank has to be in the list before the matching below, which finds it through its
    // pointer in order. A sub-bank that order leaves out is destroyed by the final assignment.
    if (added) subBanks_.push_back(std::move(added));
    std::vector<std::unique_ptr<SubBankNode>> sorted;
    for (SubBankNode* s : order) {
        auto it = std::find_if(subBanks_.begin(), subBanks_.end(),
                               [&](const auto& p) { return p.get() == s; });
        if (it == subBanks_.end()) continue;
        s->index = static_cast<int>(sorted.size());
        sorted.push_back(std::move(*it));
    }
    subBanks_ = std::move(sorted);
}

std::unique_ptr<SubBankNode> BankNode::take(int j) {
    if (j < 0 || j >= subBankCount()) return nullptr;
    auto node = std::move(subBanks_[static_cast<std::size_t>(j)]);
    subBanks_.erase(subBanks_.begin() + j);
    return node;
}

// ---- bank order ----

bool compareBanks(const BankNode& a, const BankNode& b) {
    // User banks "A" and "C" each tie with factory bank "D", yet "A" goes before "C". Such ties
    // break what std::sort requires of a comparison.
    return std::strcmp(a.name(), b.name()) < 0 && !(a.isUser() && !b.isUser());
}

namespace {

using BankPtr = std::unique_ptr<BankNode>;
constexpr std::size_t kRun = 32;

bool before(const BankPtr& a, const BankPtr& b) {
    return compareBanks(*a, *b);
}

// Each bank from the second on: to the front when it goes before the first bank, otherwise
// back past each preceding bank that it goes before, stopping at the first that it does not.
void insertionRun(BankPtr* a, std::size_t n) {
    for (std::size_t p = 1; p < n; ++p) {
        BankPtr x = std::move(a[p]);
        std::size_t q = p;
        // With user "C", factory "D" and then user "A", this test puts "A" first; stepping back
        // from the end would stop at "D" and leave "A" last.
        if (before(x, a[0])) {
            for (; q > 0; --q)
                a[q] = std::move(a[q - 1]);
        } else {
            for (; q > 0 && before(x, a[q - 1]); --q)
                a[q] = std::move(a[q - 1]);
        }
        a[q] = std::move(x);
    }
}

// Merges [a, a+n1) and [a+n1, a+n1+n2): the later run's bank is taken only when it goes
// before the earlier run's next bank.
void mergeRuns(BankPtr* a, std::size_t n1, std::size_t n2) {
    // Moving the earlier run out frees its slots. The write position is i + j, which stays below
    // n1 + j while left has banks, so no unread bank of the later run is overwritten.
    std::vector<BankPtr> left(std::make_move_iterator(a), std::make_move_iterator(a + n1));
    BankPtr* right = a + n1;
    std::size_t i = 0, j = 0, o = 0;
    while (i < n1 && j < n2) {
        if (before(right[j], left[i]))
            a[o++] = std::move(right[j++]);
        else
            a[o++] = std::move(left[i++]);
    }
    while (i < n1)
        a[o++] = std::move(left[i++]);
    // The rest of the later run is already in place.
}

void sortHalf(BankPtr* a, std::size_t n) {
    for (std::size_t s = 0; s < n; s += kRun)
        insertionRun(a + s, std::min(kRun, n - s));
    // For n = 70 the runs are 32, 32 and 6. Width 32 merges the first two and passes over the lone
    // 6; width 64 then merges 64 with 6.
    for (std::size_t width = kRun; width < n; width *= 2)
        for (std::size_t s = 0; s + width < n; s += 2 * width)
            mergeRuns(a + s, width, std::min(width, n - s - width));
}

} // namespace

void sortBankList(std::vector<std::unique_ptr<BankNode>>& banks) {
    const std::size_t n = banks.size();
    if (n <= kRun) {
        insertionRun(banks.data(), n);
        return;
    }
    // An odd count gives the first half the extra bank. As the comparison has uneven ties, another
    // split or run size can change the resulting order.
    const std::size_t first = (n + 1) / 2;
    sortHalf(banks.data(), first);
    sortHalf(banks.data() + first, n - first);
    mergeRuns(banks.data(), first, n - first);
}
