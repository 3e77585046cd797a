// The process-wide bitmap cache: every bitmap resource is loaded once per process and the same
// CBitmap is handed to every panel, control and plug-in instance that asks for it. The cache
// holds one reference on each bitmap. It is counted by the editor objects alive: the last
// release forgets every cached bitmap once (ascending id) and empties the cache, so a later
// editor loads them again. A release with no user is ignored.
//
// A user that keeps a bitmap beyond the moment of drawing (a GUI-kit view's background) takes
// its own reference (remember / forget); the framework's widgets use the pointer while an
// editor object lives and take none.
// Thread: any (host threads create and destroy editor objects); calls are serialised by a lock.
// The bitmaps themselves are drawn on the GUI thread.
#pragma once

#include <cstdint>

class CBitmap;

// One more user (an editor object's constructor).
void retainBitmapCache();
// One user less; at the last, the bitmaps are forgotten and the cache emptied.
void releaseBitmapCache();
// The cached bitmap of the resource id, loaded at the first request. An id without a resource
// gives a bitmap that draws nothing, cached like any other. Works with no user as well.
CBitmap* getCachedBitmap(std::int32_t resourceId);
// Users and cached bitmaps now.
std::int32_t bitmapCacheUsers();
std::int32_t bitmapCacheSize();
