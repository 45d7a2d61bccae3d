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

struct Outcome {
    int exitcode = -1;
    std::string output, notes;
    uint32_t clockms = 0, presentations = 0, heapused = 0, storesalive = 0;
    pc::CardState card;
};

// A machine with captured output, quiet notes, and an own file in memory.
struct TestMachine {
    pc::Machine machine;
    explicit TestMachine(const std::string& settings = "",
                         std::vector<std::string> params = {"C:\\SHOW.EXE"})
        : machine(settingsof(settings), std::move(params))
    {
        machine.captureoutput(true);
        machine.quiet(true);
        machine.input("");
    }
    Outcome run(const std::function<void()>& program)
    {
        Outcome o;
        o.exitcode = machine.run(program);
        o.output = machine.output();
        o.notes = machine.notes();
        o.clockms = machine.clockms();
        o.presentations = machine.presentations();
        o.heapused = machine.heapused();
        o.storesalive = machine.storesalive();
        o.card = machine.card();
        return o;
    }
};

inline Outcome runon(const std::string& settings, const std::function<void()>& program)
{
    TestMachine m(settings);
    return m.run(program);
}

} // namespace platformtest
