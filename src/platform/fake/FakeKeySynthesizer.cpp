/*
 * Calls onPaste for a paste, or does nothing while canPost_ is false.
 */
#include "platform/fake/FakeKeySynthesizer.h"

namespace murmel {

void FakeKeySynthesizer::postPaste(PasteChord chord) {
    if (!canPost_) {
        return;
    }
    lastChord_ = chord;
    ++pasteCount_;
    if (onPaste) {
        onPaste();
    }
}

}  // namespace murmel
