#pragma once

#include "capture/ClipItem.h"

namespace tallowick {

// An image clip's bytes are those of its first image flavour (TIFF, PNG, JPEG, HEIC in that
// order), a text or url clip's content is often its plain-text flavour's text. When that flavour
// is kept in a file of the clips folder, "items.json" leaves the member out: large clips are
// written once, not again with every save. Image bytes then stay in their file and are read when
// needed; content is taken back from its file at load. Clips made from an image file keep their
// members inline. A long text taken from another flavour gets a file of its own in the same way.

// The flavours whose files would hold the members; nothing when there is none.
const ClipFlavor *imageBackingFlavor(const ClipItem &clip);
const ClipFlavor *textBackingFlavor(const ClipItem &clip);

// The clip as it is written: members its flavour files hold left out. Reads nothing.
ClipItem withoutBackedMembers(const ClipItem &clip);
// The clip as it is loaded: missing image bytes left in their flavour file, missing content read
// from its flavour file.
ClipItem withBackedMembers(ClipItem clip);
// Content longer than maxInlineClipBytes that no flavour file holds is written to a file of its
// own (contentFile), once; a file that cannot be written leaves it inline. Safe on any thread.
ClipItem withLongTextInFile(ClipItem clip);
// Members found equal to their flavour files are tied to them: image bytes become a reference to
// the file, content is marked as the file's text. Reads those files; safe on any thread.
ClipItem linkedToFlavorFiles(ClipItem clip);

} // namespace tallowick
