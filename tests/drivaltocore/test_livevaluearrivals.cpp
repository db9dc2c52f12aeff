#include <gtest/gtest.h>

#include <string>

#include "core/livevaluearrivals.h"
#include "coretesthelpers.h"

namespace {

// "values/after the last frame end/frames:ids".
std::string Text(const LiveValueArrivals::Batch& batch)
{
    std::string text = std::to_string(batch.values) + "/" + std::to_string(batch.valuesAfterLastFrame) + "/" +
                       std::to_string(batch.frames) + ":";
    for (size_t i = 0; i < batch.uniqueIds.size(); ++i)
        text += (i ? "," : "") + Utf8(batch.uniqueIds[i]);
    return text;
}

// The worker wakes the UI for the first arrival after a quiet spell only:
// once the UI has taken arrivals it looks again within kFlowMs by itself.
// A take hands over every value and frame end in one batch, each parameter
// named once.
TEST(LiveValueArrivals, WakesOnlyAfterAQuietSpellAndHandsOverWhatCameInOneBatch)
{
    const uint64_t flow = LiveValueArrivals::kFlowMs;
    struct Step {
        char op;  // v value, f frame end, t take
        const char16_t* id;
        uint64_t at;
        bool wake;          // v, f: the UI is to be woken
        const char* taken;  // t: the batch, or null when nothing came
    };
    const Step steps[] = {
        {'t', nullptr, 1000, false, nullptr},
        {'v', u"SAE.RPM", 1000, true, nullptr},  // never taken before
        {'v', u"SAE.VSS", 1001, false, nullptr},
        {'f', nullptr, 1002, false, nullptr},
        {'v', u"SAE.RPM", 1003, false, nullptr},
        {'t', nullptr, 1004, false, "3/1/1:SAE.RPM,SAE.VSS"},
        {'t', nullptr, 1005, false, nullptr},
        {'v', u"SAE.MAF", 1004 + flow - 1, false, nullptr},  // the UI looks again by itself
        {'t', nullptr, 1004 + flow, false, "1/1/0:SAE.MAF"},
        {'f', nullptr, 1004 + 2 * flow, true, nullptr},  // a quiet spell since that take
        {'f', nullptr, 1004 + 2 * flow + 1, false, nullptr},
        {'t', nullptr, 1004 + 2 * flow + 2, false, "0/0/2:"},
        {'v', u"SAE.RPM", 1000, false, nullptr},  // a clock that went back: still flowing
        {'t', nullptr, 1000, false, "1/1/0:SAE.RPM"},
    };
    LiveValueArrivals arrivals;
    int index = 0;
    for (const Step& s : steps) {
        if (s.op == 't') {
            LiveValueArrivals::Batch batch;
            batch.values = 99;  // replaced when something came, kept otherwise
            const bool took = arrivals.Take(batch, s.at);
            EXPECT_EQ(took, s.taken != nullptr) << "step " << index;
            EXPECT_EQ(took ? Text(batch) : std::string(), s.taken ? s.taken : "") << "step " << index;
            if (!took) {
                EXPECT_EQ(batch.values, 99u) << "step " << index;
            }
        } else {
            const bool wake = s.op == 'v' ? arrivals.AddValue(PString(s.id), s.at) : arrivals.AddFrameEnd(s.at);
            EXPECT_EQ(wake, s.wake) << "step " << index;
        }
        ++index;
    }
    EXPECT_TRUE(arrivals.IsFlowing(1000 + flow - 1));
    EXPECT_FALSE(arrivals.IsFlowing(1000 + flow));
}

}  // namespace
