/*
 * Holds the tags in a fixed array under the same index as the kit menu's entries; it starts filled
 * with -1, so an entry without a tag reads as -1.
 */
#include "gui/controls/tagged_option_menu.h"

AOptionMenu::AOptionMenu(const CRect& size, CControlListener* listener, int tag, void* userData,
                         std::int32_t userValue)
    : COptionMenu(size, listener, tag, nullptr, nullptr, 0), userData_(userData),
      userValue_(userValue) {
    tags_.fill(-1);
}

bool AOptionMenu::addTaggedEntry(const char* text, std::int32_t tag) {
    if (!addEntry(text)) return false;
    // The entry just added is the last one, so its index is the count less one.
    const std::int32_t index = getNbEntries() - 1;
    if (index < 0 || index >= kMaxTags) return false;
    tags_[static_cast<std::size_t>(index)] = tag;
    return true;
}

std::int32_t AOptionMenu::getTag(std::int32_t index) const {
    if (index < 0 || index >= kMaxTags) return -1;
    return tags_[static_cast<std::size_t>(index)];
}
