#include "platform/fake/FakeKeySynthesizer.h"

namespace murmel {

void FakeKeySynthesizer::postPaste(PasteChord chord) {
    if (!canPost_) {
        return;
    }
    chords_.push_back(chord);
    if (onPaste) {
        onPaste();
    }
}

}  // namespace murmel
