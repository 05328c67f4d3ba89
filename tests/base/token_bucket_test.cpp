#include "base/rate/token_bucket.h"

#include <gtest/gtest.h>

namespace {

TEST(TokenBucket, SpendsTheBurstThenRefillsAtTheRateUpToTheBurst) {
    base::TokenBucket bucket(3, 10.0);
    EXPECT_TRUE(bucket.Take(2, 1, 3, 10.0));
    EXPECT_TRUE(bucket.Take(1, 1, 3, 10.0));
    EXPECT_FALSE(bucket.Take(1, 1, 3, 10.0));  // empty
    EXPECT_FALSE(bucket.Take(1, 1, 3, 10.5));  // half a token back
    EXPECT_TRUE(bucket.Take(1, 1, 3, 11.0));  // the half kept counts: refill is measured from the last refill
    EXPECT_DOUBLE_EQ(bucket.Available(1, 3, 100.0), 3.0);  // never above the burst
}

TEST(TokenBucket, ARefusedTakeCostsNothingAndAClockSteppingBackRefillsNothing) {
    base::TokenBucket bucket(2, 5.0);
    EXPECT_FALSE(bucket.Take(3, 1, 2, 5.0));  // more than there is: nothing taken
    EXPECT_TRUE(bucket.Take(2, 1, 2, 5.0));
    EXPECT_FALSE(bucket.Take(1, 1, 2, 1.0));  // earlier time
    EXPECT_DOUBLE_EQ(bucket.Available(1, 2, 1.0), 0.0);
    EXPECT_TRUE(bucket.Take(1, 1, 2, 6.0));  // a second after the last real time
}

}  // namespace
