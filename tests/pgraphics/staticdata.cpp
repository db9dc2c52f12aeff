// At the end of each test program the graphics layer gives back every face,
// FreeType library and cairo cache, so the sanitizer build sees what leaks.
#include <gtest/gtest.h>

#include "pgraphics/pgfontcache.h"

namespace {

class ReleaseGraphicsAtExit : public ::testing::Environment {
public:
    void TearDown() override { PGGraphicsReleaseStaticData(); }
};

::testing::Environment* const g_Release = ::testing::AddGlobalTestEnvironment(new ReleaseGraphicsAtExit);

}  // namespace
