// speed_hack_detector_test.cpp -- scripted clocks: fast game clocks report once, honest ones never.
#include "kits/anticheat/speed_hack_detector.h"

#include <gtest/gtest.h>

#include <functional>

namespace anticheat {
namespace {

// Plays two scripted clocks, one for the game and one for real time, into a SpeedHackDetector and
// counts its reports. ClockScript holds both running totals: Run splits a span into frames, Step
// advances the clocks and calls Update with the new readings, and the callback given to the
// detector raises the count. A fast game clock has to be reported once, while pauses, hitches, a
// reset and a 1.2x clock must pass. Frame is the 60 fps step the scripts use.
constexpr double Frame = 1.0 / 60.0;

// Drives a detector with a game clock and a real clock, frame by frame.
class ClockScript {
public:
    // The callback holds this object's address, so a script must stay where it was built.
    ClockScript() : m_detector([this] { ++m_reports; }) {}

    /// Runs frames of real length dt whose game clock advances by gameStep(frame index).
    void Run(double seconds, double dt, const std::function<double(int)>& gameStep) {
        // Rounds to the nearest whole frame; truncating could lose one when the division lands
        // just under, as with 0.25 s, which should give 15.
        const int frames = static_cast<int>(seconds / dt + 0.5);
        for (int i = 0; i < frames; ++i) {
            Step(dt, gameStep(i));
        }
    }
    void Step(double realDt, double gameDt) {
        m_real += realDt;
        m_game += gameDt;
        m_detector.Update(m_game, m_real);
        // Keeps the time of the first report only, in real seconds since MarkStart. -1 means none
        // yet, which also fails the test's lower bound of 0.5.
        if (m_reports > 0 && m_reportedAt < 0) {
            m_reportedAt = m_real - m_startReal;
        }
    }
    void MarkStart() { m_startReal = m_real; }

    SpeedHackDetector& Detector() { return m_detector; }
    int Reports() const { return m_reports; }
    double ReportedAfter() const { return m_reportedAt; }

private:
    double m_real = 1000.0;  // monotonic clocks do not start at zero
    double m_game = 0.0;
    double m_startReal = 1000.0;
    double m_reportedAt = -1;
    int m_reports = 0;
    // Declared last, so the counter its callback touches is set up before it and outlives it.
    SpeedHackDetector m_detector;
};

TEST(SpeedHackDetector, FastGameClockReportsOnceWithinSeconds) {
    for (const double speed : {1.5, 2.0, 10.0}) {
        SCOPED_TRACE(speed);
        ClockScript script;
        script.Run(2.0, Frame, [](int) { return Frame; });
        script.MarkStart();
        script.Run(20.0, Frame, [speed](int) { return Frame * speed; });
        EXPECT_EQ(script.Reports(), 1);
        EXPECT_TRUE(script.Detector().Detected());
        EXPECT_GT(script.ReportedAfter(), 0.5);
        EXPECT_LT(script.ReportedAfter(), 6.0);
    }
}

TEST(SpeedHackDetector, HonestClocksNeverReport) {
    struct Case {
        const char* name;
        std::function<void(ClockScript&)> run;
    };
    const Case cases[] = {
        {"steady 60 fps", [](ClockScript& s) { s.Run(60.0, Frame, [](int) { return Frame; }); }},
        {"jittery frames",
         [](ClockScript& s) {
             // Game and real clock measure the same frames; only frame lengths vary.
             for (int i = 0; i < 3000; ++i) {
                 const double dt = (i % 7 == 0) ? 0.05 : 0.008 + 0.001 * (i % 5);
                 s.Step(dt, dt);
             }
         }},
        {"slow motion and pause",
         [](ClockScript& s) {
             s.Run(5.0, Frame, [](int) { return Frame; });
             s.Run(10.0, Frame, [](int) { return 0.0; });  // time scale 0
             s.Run(5.0, Frame, [](int) { return Frame * 0.25; });
             s.Run(10.0, Frame, [](int) { return Frame; });
         }},
        {"one long hitch",
         [](ClockScript& s) {
             s.Run(5.0, Frame, [](int) { return Frame; });
             s.Step(4.0, 4.0);
             s.Run(10.0, Frame, [](int) { return Frame; });
         }},
        {"hitch seen a frame late by the game clock",
         [](ClockScript& s) {
             s.Run(5.0, Frame, [](int) { return Frame; });
             s.Step(2.5, Frame);
             // The game clock gains 2.5 s in a 1/60 s frame, a 150-fold rate, yet over the two
             // steps both clocks advance by the same amount.
             s.Step(Frame, 2.5);
             s.Run(10.0, Frame, [](int) { return Frame; });
         }},
        {"game clock stalls in a hitch and catches up over a few frames",
         [](ClockScript& s) {
             s.Run(5.0, Frame, [](int) { return Frame; });
             s.Step(2.0, 0.0);
             // 15 frames each add 2/15 s, which wins back the 2 s lost. For that quarter second
             // the game clock moves 0.15 s per frame, nine times real speed.
             s.Run(0.25, Frame, [](int) { return Frame + 2.0 / 15.0; });
             s.Run(10.0, Frame, [](int) { return Frame; });
         }},
        {"game clock reset by a scene load",
         [](ClockScript& s) {
             s.Run(5.0, Frame, [](int) { return Frame; });
             // Takes the game clock from about 5 back to 0; neither the jump nor the normal run
             // after it may count as speed.
             s.Step(Frame, -5.0);
             s.Run(10.0, Frame, [](int) { return Frame; });
         }},
        {"slightly fast clock under the threshold",
         [](ClockScript& s) { s.Run(60.0, Frame, [](int) { return Frame * 1.2; }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockScript script;
        c.run(script);
        EXPECT_EQ(script.Reports(), 0);
        EXPECT_FALSE(script.Detector().Detected());
    }
}

TEST(SpeedHackDetector, DisposeStopsReports) {
    ClockScript script;
    script.Run(2.0, Frame, [](int) { return Frame; });
    script.Detector().Dispose();
    // A live detector reports both 2x and 10x over the same 20 s, so silence at 3x comes from
    // Dispose.
    script.Run(20.0, Frame, [](int) { return Frame * 3.0; });
    EXPECT_EQ(script.Reports(), 0);
    EXPECT_TRUE(script.Detector().Disposed());
}

}  // namespace
}  // namespace anticheat
