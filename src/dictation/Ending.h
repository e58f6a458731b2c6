#pragma once

namespace murmel {

// How a dictation ends.
enum class Ending {
    insert,  // end listening and deliver the transcript through onFinish
    cancel,  // end listening and discard the transcript
};

}  // namespace murmel
