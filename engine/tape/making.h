#pragma once
// What a tape of this program says it was made with: these rules and these pictures. A tape
// replays only where both are the same (tape::sameMaking).
#include "core/form.h"
#include "tape/format.h"

namespace nad {

inline tape::Header tapeHeader(const Form &f) { return {kRulesVersion, f.scene.picturesHash()}; }

} // namespace nad
