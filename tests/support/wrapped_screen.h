// A screen around another, for the tests and benchmarks that note or change
// one thing of a real screen: everything else goes on to the screen inside.
#pragma once

#include <memory>

#include "platform/screens/screen.h"

class WrappedScreen : public platform::Screen {
 public:
  explicit WrappedScreen(std::unique_ptr<platform::Screen> inner) : inner_(std::move(inner)) {}
  int16_t maxx() const override { return inner_->maxx(); }
  int16_t maxy() const override { return inner_->maxy(); }
  int16_t maxcolor() const override { return inner_->maxcolor(); }
  void put(int16_t x, int16_t y, int16_t c) override { inner_->put(x, y, c); }
  int16_t at(int16_t x, int16_t y) const override { return inner_->at(x, y); }
  void service() override { inner_->service(); }
  void flush() override { inner_->flush(); }

 protected:
  std::unique_ptr<platform::Screen> inner_;
};
