// A fresh in-memory platform for every test, and helpers to look at a page.
#pragma once

#include "memory_platform.h"
#include "pages.h"

#include <gtest/gtest.h>

#include <vector>

class FreshPlatform : public ::testing::Test {
protected:
    void SetUp() override { memory::reset(); }
    void TearDown() override { memory::reset(); }
};

using support::litPixelIndices;

// Rows currently marked for the next refresh.
inline std::vector<int> markedRows() {
    std::vector<int> rows;
    for (int row = 0; row < screenHeight; ++row) {
        if (memory::rowMarked(row)) {
            rows.push_back(row);
        }
    }
    return rows;
}
