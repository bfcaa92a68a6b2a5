// The engine's pool and colourings: the results of a job come back in the
// order of its tasks, each pixel once and as the step-by-step loop colours
// it; a stop or a new job ends only the job under way, and no result of an
// old job is handed back; the steps are counted for each job; the two
// colourings of a fate are the original's two pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "render/fate.h"
#include "render/pool.h"
#include "support/classic.h"
#include "support/jobs.h"

namespace {

using namespace std::chrono_literals;
using render::Fate;
using render::Job;
using render::Order;
using render::Pool;
using render::Task;

// 1/e: near it the orbits neither repeat themselves nor leave for all of
// 32767 steps.
constexpr double rec_e = 0.36787944117144233;

Job endless() { return picture_job(true, 39, 29, 15, 0, 0, rec_e - 1e-9, rec_e + 1e-9, -1e-9, 1e-9, 50, 32767); }

// The results of the job under way, taken as they come until it is whole
// or the deadline passes: each task and the colours of the grid.
struct Taken {
  std::vector<Task> tasks;
  std::vector<int16_t> pixels;  // row by row; -1 where none came
  std::vector<int> times;       // how often each pixel came
  bool whole = false;
};

Taken take_all(Pool& pool, const Job& job, std::chrono::seconds within = 120s) {
  Taken t;
  size_t w = static_cast<size_t>(job.maxx + 1), h = static_cast<size_t>(job.maxy + 1);
  t.pixels.assign(w * h, -1);
  t.times.assign(w * h, 0);
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!pool.whole() && std::chrono::steady_clock::now() < deadline) {
    int n = pool.ready(10ms);
    for (int i = 0; i < n; i++) {
      render::Result r = pool.result(i);
      t.tasks.push_back(r.task);
      for (int j = 0; j < r.rows.count; j++) {
        size_t at = static_cast<size_t>(r.rows.first + j * r.rows.stride) * w + static_cast<size_t>(r.task.l);
        t.pixels[at] = static_cast<int16_t>(r.colour(j));
        t.times[at]++;
      }
    }
    pool.take(n);
  }
  t.whole = pool.whole();
  return t;
}

bool same_tasks(const std::vector<Task>& a, const std::vector<Task>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].l != b[i].l || a[i].step != b[i].step) return false;
  return true;
}

TEST(Pool, HandsBackEveryTaskInOrderEachPixelOnceAsTheStepByStepLoop) {
  for (Order order : {Order::columns, Order::passes})
    for (bool standard : {true, false})
      for (bool dynamic : {false, true})
        for (int workers : {1, 3, 8}) {
          SCOPED_TRACE(testing::Message() << (order == Order::passes ? "passes" : "columns") << ", "
                                          << (standard ? "escape time" : "period") << (dynamic ? ", dynamic" : "")
                                          << ", " << workers << " workers");
          Job job = picture_job(standard, 52, 37, 15, dynamic ? -2.8 : 0, dynamic ? 1.5 : 0, -4, 4, -3, 3, 50, 300,
                                dynamic);
          job.order = order;
          ClassicPicture want = classic_picture(standard, 52, 37, 15, job.xs, job.ys, -4, 4, -3, 3, 50, 300, dynamic);
          Pool pool(workers);
          pool.start(job);
          Taken t = take_all(pool, job);
          ASSERT_TRUE(t.whole);
          EXPECT_TRUE(same_tasks(t.tasks, render::tasks_of(job)));
          EXPECT_EQ(t.times, std::vector<int>(t.times.size(), 1));
          EXPECT_EQ(t.pixels, want.pixels);
        }
}

// A job that asks for the readings hands back each pixel's reading beside
// its colour: the reading of the fate of that pixel's own orbit; one that
// asks for none hands back none.
TEST(Pool, HandsBackTheReadingOfEachPixelWhereAsked) {
  for (bool standard : {true, false})
    for (bool dynamic : {false, true}) {
      SCOPED_TRACE(testing::Message() << (standard ? "escape time" : "period") << (dynamic ? ", dynamic" : ""));
      Job job = picture_job(standard, 30, 20, 15, dynamic ? -2.8 : 0, dynamic ? 1.5 : 0, -4, 4, -3, 3, 50, 300,
                            dynamic);
      job.order = Order::passes;
      job.readings = true;
      Pool pool(3);
      pool.start(job);
      int checked = 0;
      while (!pool.whole()) {
        int n = pool.ready(10ms);
        for (int i = 0; i < n; i++) {
          render::Result r = pool.result(i);
          ASSERT_NE(r.readings, nullptr);
          double a = render::column_point(job, r.task.l);
          for (int j = 0; j < r.rows.count; j++) {
            double b = render::row_point(job, static_cast<int16_t>(r.rows.first + j * r.rows.stride));
            auto nothing = [](int16_t, double, double) {};
            Fate f = dynamic ? render::follow<false>(a, b, job.xs, job.ys, job.rmax, job.nmax, nothing)
                             : render::follow<false>(job.xs, job.ys, a, b, job.rmax, job.nmax, nothing);
            render::Reading want = render::reading_of(f), got = r.reading(j);
            ASSERT_EQ(got.n, want.n);
            ASSERT_EQ(got.p, want.p);
            ASSERT_EQ(got.nf, want.nf);
            ASSERT_EQ(got.mr, want.mr);
            ASSERT_EQ(got.mt, want.mt);
            checked++;
          }
        }
        pool.take(n);
      }
      EXPECT_EQ(checked, 31 * 21);
    }
  Job plain = picture_job(true, 10, 10, 15, 0, 0, -4, 4, -3, 3, 50, 30);
  Pool pool(1);
  pool.start(plain);
  ASSERT_GT(pool.ready(120s), 0);
  EXPECT_EQ(pool.result(0).readings, nullptr);
}

TEST(Pool, AStopEndsOnlyItsOwnJob) {
  // Pool a stops a job of endless orbits while pool b computes; then a
  // starts again. Every other job comes back whole and right.
  Job job = picture_job(true, 63, 47, 15, 0, 0, -4, 4, -3, 3, 50, 1000);
  ClassicPicture want = classic_picture(true, 63, 47, 15, 0, 0, -4, 4, -3, 3, 50, 1000);
  Pool a(4), b(4);
  b.start(job);
  for (int i = 0; i < 20; i++) {
    a.start(endless());
    a.stop();
  }
  EXPECT_EQ(a.ready(), 0);
  EXPECT_FALSE(a.whole());
  Taken t = take_all(b, job);
  ASSERT_TRUE(t.whole) << "a stop of the other pool's job ended this one's";
  EXPECT_EQ(t.pixels, want.pixels);
  a.start(job);
  Taken again = take_all(a, job);
  ASSERT_TRUE(again.whole) << "the stop of the job before ended this one";
  EXPECT_EQ(again.pixels, want.pixels);
}

// Colours every pixel of a job alike, to tell the jobs' results apart.
uint32_t seven(const Fate&, int16_t) { return 7; }
uint32_t nine(const Fate&, int16_t) { return 9; }

TEST(Pool, NoResultOfAnOldJobIsHandedBack) {
  Job old = picture_job(true, 99, 29, 15, 0, 0, -4, 4, -3, 3, 50, 1);
  old.colouring = {seven, 15, false};
  Job now = picture_job(true, 40, 19, 15, 0, 0, -4, 4, -3, 3, 50, 1);
  now.colouring = {nine, 15, false};
  now.order = Order::passes;
  for (int round = 0; round < 20; round++) {
    Pool pool(3);
    pool.start(old);
    // some results of the old job finished, and not taken
    while (pool.ready(10ms) == 0) {
    }
    pool.start(now);
    Taken t = take_all(pool, now);
    ASSERT_TRUE(t.whole);
    ASSERT_TRUE(same_tasks(t.tasks, render::tasks_of(now)));
    ASSERT_EQ(t.pixels, std::vector<int16_t>(t.pixels.size(), 9));
  }
}

TEST(Pool, CountsTheStepsOfEachJob) {
  Job first = picture_job(true, 39, 29, 15, 0, 0, -4, 4, -3, 3, 50, 400);
  Job second = picture_job(false, 39, 29, 15, 0, 0, -2.6, -2.2, 0.1, 0.9, 50, 1000);
  long alone_first = steps_of(first), alone_second = steps_of(second);
  EXPECT_GT(alone_first, 0);
  EXPECT_GT(alone_second, 0);
  EXPECT_NE(alone_first, alone_second);
  // One after the other on one pool, and both at once on two.
  Pool pool(3);
  for (const Job* job : {&first, &second}) {
    pool.start(*job);
    ASSERT_TRUE(take_all(pool, *job).whole);
    EXPECT_EQ(pool.steps(), job == &first ? alone_first : alone_second);
  }
  Pool a(2), b(2);
  a.start(first);
  b.start(second);
  ASSERT_TRUE(take_all(a, first).whole);
  ASSERT_TRUE(take_all(b, second).whole);
  EXPECT_EQ(a.steps(), alone_first);
  EXPECT_EQ(b.steps(), alone_second);
  // The steps of a job of orbits that make none.
  Job outside = picture_job(true, 39, 29, 15, 5, 0, -4, 4, -3, 3, 5, 400);
  EXPECT_EQ(steps_of(outside), 0);
}

// A fate of k steps of nmax, with this tail.
Fate fate(int16_t k, int16_t nmax, std::vector<std::pair<int16_t, int16_t>> tail = {}) {
  Fate f;
  f.k = k;
  f.nmax = nmax;
  for (size_t j = 0; j < tail.size(); j++) f.tail[j][0] = tail[j].first, f.tail[j][1] = tail[j].second;
  return f;
}

TEST(Colourings, AreTheOriginalsTwoPictures) {
  struct Case {
    Fate fate;
    uint32_t escape_time, period;  // with 15 colours
  };
  const std::vector<std::pair<int16_t, int16_t>> all_alike(8, {3, -4}), none_alike = {
      {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}};
  const Case cases[] = {
      {fate(0, 10), 1, 0},                // no step: the first colour
      {fate(14, 100), 15, 0},             // k % 15 + 1
      {fate(15, 100), 1, 0},
      {fate(99, 100), 10, 0},
      {fate(100, 100, all_alike), 0, 1},  // all nmax steps: left black, painted by its period
      {fate(100, 100, none_alike), 0, 8},
      {fate(100, 100, {{1, 2}, {3, 4}, {5, 6}, {1, 2}}), 0, 3},
      {fate(100, 100, {{1, 2}, {3, 4}, {1, 5}, {1, 2}}), 0, 3},  // both halves of a pair count
      {fate(0, 0), 0, 1},                 // nmax 0: the tail all zero
      {fate(0, -5), 0, 0},
  };
  render::Colouring escape = render::escape_time(15), period = render::period_of_tail();
  EXPECT_FALSE(escape.tail);
  EXPECT_TRUE(period.tail);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.fate.k << " of " << c.fate.nmax);
    EXPECT_EQ(render::colour_of(escape, c.fate), c.escape_time);
    EXPECT_EQ(render::colour_of(period, c.fate), c.period);
  }
  EXPECT_EQ(render::colour_of(render::escape_time(1), fate(7, 10)), 1u);
}

}  // namespace
