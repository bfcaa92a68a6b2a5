// A test of the files the renderers write: a folder of the test's own,
// removed after it, and a picture drawn on a memory screen with the
// settings given.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "invar/invar.h"
#include "platform/run/settings.h"
#include "support/run.h"
#include "support/screen_memory.h"

class DrawingTest : public ::testing::Test {
 protected:
  // name: of the folder, expiter-NAME-test-PID in the temporary folder;
  // file: the settings' name of the file that draw asks for.
  DrawingTest(std::string name, std::string platform::Settings::*file) : name_(std::move(name)), file_(file) {}

  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("expiter-" + name_ + "-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Draws on a memory screen of width x height with the settings s, of
  // columns first to last; returns the canvas. The renderer itself names
  // the mode and the values that the files record.
  std::shared_ptr<platform::Canvas> draw_with(platform::Settings s, char mode, int width, int height,
                                              const std::vector<double>& v, int16_t nmax, int first, int last,
                                              bool dynamic) {
    auto canvas = std::make_shared<platform::Canvas>(static_cast<int16_t>(width - 1),
                                                     static_cast<int16_t>(height - 1), 15);
    s.first = first;
    s.last = last;
    run.reset();
    run.emplace(platform::memory_screens(canvas), s);
    (mode == 's' ? invar : invarc)(v[0], v[1], v[2], v[3], v[4], v[5], v[6], nmax, dynamic);
    return canvas;
  }

  // The same with the file asked for, of the columns first to last.
  std::shared_ptr<platform::Canvas> draw(char mode, int width, int height, const std::vector<double>& v,
                                         int16_t nmax, const std::filesystem::path& file, int first = 0,
                                         int last = -1, bool dynamic = false) {
    platform::Settings s;
    s.*file_ = file;
    return draw_with(s, mode, width, height, v, nmax, first, last, dynamic);
  }

  std::filesystem::path dir;
  std::optional<platform::TestRun> run;  // the last picture's

 private:
  std::string name_;
  std::string platform::Settings::*file_;
};
