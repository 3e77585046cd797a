// The preset tree in memory: banks hold sub-banks, sub-banks hold presets, a preset holds its
// parameter values and its attributes. Names are at most 255 characters and compare byte by
// byte as unsigned values, case-sensitively. A node's index is the number of its folder in the
// directory store; whoever reorders a list renumbers folders and indexes together.
// Thread: nodes are not guarded themselves; the preset manager's lock guards the shared tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CCPFileIO;
class PresetLibrarySettings;

class NameValuePair {
public:
    const char* name() const { return name_.c_str(); }
    const char* value() const { return value_.c_str(); }
    // -1 when missing or 256 characters or longer (unchanged then); 0.
    int setName(const char* text);
    int setValue(const char* text);
    // Any length.
    void setNameExact(const char* text) { name_ = text != nullptr ? text : ""; }
    void setValueExact(const char* text) { value_ = text != nullptr ? text : ""; }

private:
    std::string name_;
    std::string value_;
};

class AttributeList {
public:
    static constexpr int kMaxPart = 127;

    int count() const { return static_cast<int>(pairs_.size()); }
    const NameValuePair* at(int i) const;
    bool contains(const char* name) const;
    void add(std::unique_ptr<NameValuePair> pair);
    // "name=value": split at the first '='; the first value of a name wins (0, nothing added);
    // -1 without '=' or when the name or the value is longer than 127 characters.
    int parseLine(const char* text);

private:
    std::vector<std::unique_ptr<NameValuePair>> pairs_;
};

struct PresetOrigin {
    int bank = -1;
    int subBank = -1;
    int preset = -1;
};

class PresetNode {
public:
    static constexpr int kMaxName = 255;

    PresetNode() : PresetNode(true) {}
    // withParameters false: the node has no parameter list and ignores addParameter.
    explicit PresetNode(bool withParameters) : hasParameters_(withParameters) {}

    const char* name() const { return name_.c_str(); }
    int setName(const char* text);
    void addParameter(std::unique_ptr<NameValuePair> pair);
    int parameterCount() const { return static_cast<int>(parameters_.size()); }
    const NameValuePair* parameter(int i) const;
    AttributeList& attributes() { return attributes_; }
    const AttributeList& attributes() const { return attributes_; }

    int index = -1;
    // The preset's place in the real tree, written when the All pseudo-bank is built.
    PresetOrigin origin;

private:
    bool hasParameters_;
    std::vector<std::unique_ptr<NameValuePair>> parameters_;
    AttributeList attributes_;
    std::string name_ = "Preset?";
};

class SubBankNode {
public:
    // references: the sub-bank of the All pseudo-bank, which holds presets owned elsewhere.
    // The settings name the library the node belongs to; the node itself never touches the
    // store (the preset manager's edits do).
    explicit SubBankNode(const PresetLibrarySettings* /*settings*/, bool references = false)
        : references_(references) {}
    ~SubBankNode();
    SubBankNode(const SubBankNode&) = delete;
    SubBankNode& operator=(const SubBankNode&) = delete;

    const char* name() const { return name_.c_str(); }
    int setName(const char* text);
    int presetCount() const { return static_cast<int>(presets_.size()); }
    PresetNode* preset(int k) const;
    int findPreset(const char* name) const;

    // Gives the node the next index and appends it (the store is the preset manager's
    // business). 0, or -1 without a node or for a sub-bank of references.
    int appendPreset(std::unique_ptr<PresetNode> node);
    void addPresetReference(PresetNode* node);
    // Releases (or forgets, for references) every preset.
    void clear();
    // The list becomes order (every preset kept, new ones now owned by the sub-bank); each
    // index becomes the preset's position.
    void reorder(std::vector<PresetNode*> order);
    // Takes preset k out of the list (its folder is the caller's business); null when missing.
    std::unique_ptr<PresetNode> take(int k);
    const std::vector<PresetNode*>& presetList() const { return presets_; }

    int index = -1;

private:
    bool references_;
    std::vector<PresetNode*> presets_;
    std::string name_ = "SubBank?";
};

class BankNode {
public:
    explicit BankNode(const PresetLibrarySettings* settings) : settings_(settings) {}
    BankNode(const BankNode&) = delete;
    BankNode& operator=(const BankNode&) = delete;

    const char* name() const { return name_.c_str(); }
    int setName(const char* text);
    bool isUser() const { return user_; }
    void setUser(bool user) { user_ = user; }
    int subBankCount() const { return static_cast<int>(subBanks_.size()); }
    SubBankNode* subBank(int j) const;
    int findSubBank(const char* name) const;

    // As SubBankNode::appendPreset.
    int appendSubBank(std::unique_ptr<SubBankNode> node);
    void clear() { subBanks_.clear(); }
    // As SubBankNode::reorder; added joins the list at its place in order.
    void reorder(const std::vector<SubBankNode*>& order, std::unique_ptr<SubBankNode> added);
    std::unique_ptr<SubBankNode> take(int j);

    // Bank files (bank_file.h): the node takes bank i of the store below saveFolder (kind 0),
    // its sub-bank j (1) or that sub-bank's preset k (2) and writes it into the open file;
    // importFromFile reads a whole bank file into the empty node.
    int exportToFile(CCPFileIO* file, int kind, const std::string& saveFolder, int i, int j, int k);
    int importFromFile(CCPFileIO* file);

    // "0000" at construction; a bank file's header data after an import.
    char version[4] = {'0', '0', '0', '0'};
    int index = -1;

private:
    const PresetLibrarySettings* settings_;
    std::vector<std::unique_ptr<SubBankNode>> subBanks_;
    bool user_ = true;
    std::string name_ = "Bank?";
};

// True when a goes before b: a's name is lower and it is not the case that a is a USER bank
// while b is a FACTORY bank. Not a strict weak ordering: use sortBankList.
bool compareBanks(const BankNode& a, const BankNode& b);

// The bank order's own stable sort: insertion for up to 32 banks; longer lists in two halves,
// each cut into runs of 32 sorted by insertion and merged pairwise, then the halves merged.
void sortBankList(std::vector<std::unique_ptr<BankNode>>& banks);
