#pragma once
// The application of a test program whose units answer through the event
// loop, without a display.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace dialupfake {

class CoreApplication : public ::testing::Environment {
public:
    explicit CoreApplication(const char *name) { std::strncpy(name_, name, sizeof name_ - 1); }
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[32] = {};
    char *argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

} // namespace dialupfake
