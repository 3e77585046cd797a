// AOptionMenu: the kit's option menu with an integer tag per entry (up to 256 entries) and a
// user pointer and value, for menus whose owner must tell the chosen entry's meaning from its
// index (the cable menus). A tag belongs to the entry just added, even when an earlier entry
// has the same text. Handlers ignore negative tags: -1 is an entry without one.
// Thread: GUI.
#pragma once

#include "platform/gui/option_menu.h"

#include <array>
#include <cstdint>

class AOptionMenu : public COptionMenu {
public:
    static constexpr std::int32_t kMaxTags = 256;

    AOptionMenu(const CRect& size, CControlListener* listener, int tag, void* userData,
                std::int32_t userValue);

    // Adds the entry at the end and tags it; false (the entry stays, untagged) past the 256th
    // entry or when the text cannot be added.
    bool addTaggedEntry(const char* text, std::int32_t tag);
    // The entry's tag; -1 for an entry without one or an index outside 0..255.
    std::int32_t getTag(std::int32_t index) const;

    void* getUserData() const { return userData_; }
    std::int32_t getUserValue() const { return userValue_; }

private:
    void* userData_;
    std::int32_t userValue_;
    std::array<std::int32_t, kMaxTags> tags_;
};
