// The graphics store on its own: ids, item kinds, following the mouse, finishing, frames, labels.
#include "app/view/m_vxgs.h"
#include "components/measure/interfaces.h"
#include "tests/support/msgrecorder.h"

#include <gtest/gtest.h>

namespace {} // namespace
