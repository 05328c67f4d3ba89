// test_world.h -- a world for tests: its own temporary profile folder, fixed seed, no console log.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/world.h"

namespace engine::test {

/// A fresh folder of this test's, named after it and the process, so two runs of one test at once (two
/// build folders, or a repeat beside a full run) never clear each other's files.
inline std::filesystem::path TempDir(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() / "kestrune-tests" /
               (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(::getpid()) +
                "." + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Named by process, the folders would pile up run after run: each goes when its process ends.
    struct Made {
        std::vector<std::filesystem::path> dirs;
        ~Made() {
            for (const auto& d : dirs) {
                std::error_code ignored;
                std::filesystem::remove_all(d, ignored);
            }
        }
    };
    static Made made;
    made.dirs.push_back(dir);
    return dir;
}

inline WorldSettings TestSettings(const std::string& profile = "test") {
    WorldSettings s;
    s.profile = profile;
    s.dataDirectory = TempDir(profile);
    // Fixed, so random draws repeat from run to run and two worlds can be compared draw by draw.
    s.seed = 1234;
    s.logToConsole = false;
    s.language = SystemLanguage::English;
    return s;
}

/// Records lifecycle calls into a shared journal as "name:Event".
class Recorder : public Component {
public:
    Recorder(std::vector<std::string>* journal, std::string name)
        : m_journal(journal), m_name(std::move(name)) {}
    void Note(const std::string& what) { m_journal->push_back(m_name + ":" + what); }

protected:
    void OnCreate() override { Note("Create"); }
    void OnEnable() override { Note("Enable"); }
    void OnStart() override { Note("Start"); }
    void OnPhysicsStep() override { Note("Step"); }
    void OnFrame() override { Note("Frame"); }
    void OnAfterFrame() override { Note("AfterFrame"); }
    void OnGui() override { Note("Gui"); }
    void OnDisable() override { Note("Disable"); }
    void OnDestroy() override { Note("Destroy"); }

private:
    // Borrowed, and written to as late as OnDestroy, so the journal must outlive the world that
    // holds the component.
    std::vector<std::string>* m_journal;
    std::string m_name;
};

}  // namespace engine::test
