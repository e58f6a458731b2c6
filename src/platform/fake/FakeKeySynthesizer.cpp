#include "platform/fake/FakeKeySynthesizer.h"

namespace murmel {

void FakeKeySynthesizer::postPaste() {
    if (!canPost_) {
        return;
    }
    ++pasteCount_;
    if (onPaste) {
        onPaste();
    }
}

}  // namespace murmel
