// Runs a piece of program on a machine of given settings, headless.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"

namespace platformtest {

inline pc::Settings settingsof(const std::string& text)
{
    pc::Settings s;
    std::string error;
    EXPECT_TRUE(pc::parsesettings("display=headless " + text, s, error)) << error;
    return s;
}

struct Outcome : pc::RunEnd {
    pc::CardState card;
};

// A machine with captured output, quiet notes, and an own file in memory.
struct TestMachine {
    pc::Machine machine;
    explicit TestMachine(const std::string& settings = "", std::vector<std::string> params = {"C:\\SHOW.EXE"})
        : machine(settingsof(settings), std::move(params))
    {
        machine.captureoutput(true);
        machine.quiet(true);
        machine.input("");
    }
    Outcome run(const std::function<void()>& program)
    {
        machine.run(program);
        return {machine.lastrun(), machine.card()};
    }
};

inline Outcome runon(const std::string& settings, const std::function<void()>& program)
{
    TestMachine m(settings);
    return m.run(program);
}

} // namespace platformtest
