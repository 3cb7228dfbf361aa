#include "transitions/transition.h"

namespace tolva {

// Not drawn yet: runs as the line wipe so that the show never stalls.
const Transition kBlockFade{LineWipeAppearSetup, LineWipeAppearStep, LineWipeVanishSetup,
                    LineWipeVanishStep};

}  // namespace tolva
