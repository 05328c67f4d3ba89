// jitter_buffer_test.cpp -- order, loss, lateness, duplicates, the queue limit and restarts of the sender.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kits/voice/jitter_buffer.h"

namespace kit::voice {
namespace {

/// Pushes "+n" (frame n), pops "." and records what comes out: "n" for frame n, "L" lost, "-" silence.
std::string Play(const std::vector<std::string>& script, JitterSettings settings = {}) {
    JitterBuffer buffer(settings);
    std::string out;
    for (const std::string& step : script) {
        if (step[0] == '+') {
            // The cast keeps the number within the 16 bits a sequence has, so a script can cross
            // from 65535 to 0.
            const auto seq = static_cast<std::uint16_t>(std::stoul(step.substr(1)));
            // The payload carries the frame's own number, low byte first, so the output shows
            // which frame was really delivered, not just that one was.
            const std::uint8_t payload[] = {static_cast<std::uint8_t>(seq & 0xff),
                                            static_cast<std::uint8_t>(seq >> 8)};
            // A refused push writes "x" with no space after it, so it sticks to the next result:
            // "x3" means a refusal, then frame 3.
            if (!buffer.Push(seq, payload)) {
                out += "x";
            }
            continue;
        }
        const JitterBuffer::Slot slot = buffer.Pop();
        switch (slot.kind) {
            case JitterBuffer::Kind::Silence:
                out += "-";
                break;
            case JitterBuffer::Kind::Lost:
                out += "L";
                break;
            case JitterBuffer::Kind::Frame:
                // Undoes the split above: 65534 was stored as 254 and 255, and 254 + 255 * 256
                // gives it back.
                out += std::to_string(slot.payload[0] | (slot.payload[1] << 8));
                break;
        }
        out += " ";
    }
    return out;
}

TEST(JitterBuffer, DeliversFramesInOrderAndMarksTheGaps) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::string expected;
    };
    // The scripts fix how guesses and numbers interact. After "1 2 L" the guess has not used up
    // frame 3: it still plays if it comes, and if 4 comes alone the guess counts as 3's loss, so 4
    // follows at once. A number slightly behind is late and refused, while one far behind (3 after
    // 901) or far ahead (200 after 1) starts a new stream; in the latter case the queued frame 2
    // is discarded.
    const Case cases[] = {
        {"waits for two frames, then plays in order", {".", "+5", ".", "+6", ".", "."}, "- - 5 6 "},
        {"a lone frame plays after waiting as long", {"+7", ".", ".", "."}, "- 7 L "},
        {"reordered arrivals come out sorted", {"+2", "+1", "+4", "+3", ".", ".", ".", "."}, "1 2 3 4 "},
        {"a missing frame is concealed", {"+1", "+2", "+4", ".", ".", ".", "."}, "1 2 L 4 "},
        {"a dry queue is concealed three times, then silent",
         {"+1", "+2", ".", ".", ".", ".", ".", ".", "."},
         "1 2 L L L - - "},
        {"a frame late by less than the concealment still plays",
         {"+1", "+2", ".", ".", ".", "+3", "+4", ".", "."},
         "1 2 L 3 4 "},
        {"a frame noticed lost after a guess costs no second guess",
         {"+1", "+2", ".", ".", ".", "+4", ".", "."},
         "1 2 L 4 L "},
        {"a frame overtaken by the next still plays",
         {"+1", "+2", ".", ".", "+4", ".", "+3", ".", "."},
         "1 2 L 3 4 "},
        {"a long gap is guessed three times, then skipped",
         {"+1", "+2", ".", ".", "+10", "+11", ".", ".", ".", ".", "."},
         "1 2 L L L 10 11 "},
        {"a late frame is dropped", {"+1", "+2", ".", ".", "+1", "+3", "+4", ".", "."}, "1 2 x3 4 "},
        {"a duplicate is dropped", {"+1", "+2", "+2", ".", ".", "."}, "x1 2 L "},
        {"the next talk spurt restarts after the silence",
         {"+1", "+2", ".", ".", ".", ".", ".", ".", "+3", "+4", ".", "."},
         "1 2 L L L - 3 4 "},
        {"numbers wrap around", {"+65534", "+65535", "+0", ".", ".", ".", "+1", "."}, "65534 65535 0 1 "},
        {"a sender that starts over is followed",
         {"+900", "+901", ".", ".", "+3", "+4", ".", "."},
         "900 901 3 4 "},
        {"a long outage starts a new stream", {"+1", "+2", ".", "+200", "+201", ".", "."}, "1 200 201 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Play(c.script), c.expected);
    }
}

// Traced: after 1, seven wait, so 2 is skipped and 3 plays; five wait, so 4 goes and 5 plays;
// three wait, so 6 goes and 7 plays; then 8 is alone and plays normally.
TEST(JitterBuffer, DelayBeyondTheLimitIsCut) {
    // Eight frames arrive at once after a stall: playback skips one each time more than two wait.
    EXPECT_EQ(Play({"+1", "+2", "+3", "+4", "+5", "+6", "+7", "+8", ".", ".", ".", ".", "."},
                   {.maxDelayFrames = 2}),
              "1 3 5 7 8 ");
}

TEST(JitterBuffer, QueueIsBoundedAndDropsTheOldest) {
    JitterBuffer buffer({.startFrames = 2, .maxFrames = 4});
    const std::uint8_t payload[] = {0};
    for (std::uint16_t seq = 10; seq < 110; ++seq) {
        // The result is ignored because nothing is popped here: the queue stays full and what
        // matters is its size and the overflow count.
        buffer.Push(seq, payload);
        EXPECT_LE(buffer.Queued(), 4u);
    }
    // A hundred pushes (10 to 109) into four places displace 96 frames, which leaves 106 to 109.
    EXPECT_EQ(buffer.Overflows(), 96u);
    // Playback goes on from the oldest frame kept.
    EXPECT_EQ(buffer.Pop().kind, JitterBuffer::Kind::Frame);
    EXPECT_TRUE(buffer.Playing());
    // One of the four kept frames was popped, and the pop itself discarded no others.
    EXPECT_EQ(buffer.Queued(), 3u);
}

}  // namespace
}  // namespace kit::voice
