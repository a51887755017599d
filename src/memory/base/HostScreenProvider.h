#pragma once
// The host's screen query object, asked by the Screen API class for the
// device's screens. The device has one screen, its main display; on Linux
// the host's desktop window (or, headless, a configured size) stands in for
// it. Geometry comes from a HostScreenSource that the host layer installs
// and is reported in device pixels (points times the host's scale).
//
// Also here, because the provider is their first user: HostService, the base
// of the host's process-lifetime service objects, and the hook through which
// the application-services layer builds the script Array of display modes.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "memory/base/ScreenRecord.h"

namespace qz {

// Types of the upper subsystems, only passed through here.
class ArrayObject;
class ScreenModeObject;
class Toplevel;

// ---- Host services ---------------------------------------------------------

/// Base of the host's process-lifetime service objects. Constructing one
/// appends it to the process-wide service list (made on first use);
/// HostService::destroyAll, run by the host runtime's teardown at process
/// exit, deletes every object still listed. Invariant: an object is listed
/// from its construction until it is deleted or taken by destroyAll, so a
/// service deleted early is never deleted twice. Callable from any thread.
class HostService {
 public:
  HostService(const HostService&) = delete;
  HostService& operator=(const HostService&) = delete;

  /// Takes the object off the service list if it is still there.
  virtual ~HostService();

  /// Deletes every listed object (in the order they were made), then frees
  /// the list. A service made meanwhile, even by a destructor, is deleted
  /// too. Run once by the host runtime at process exit (and by tests).
  static void destroyAll();

  /// Whether `service` is on the service list.
  static bool isListed(const HostService* service);

 protected:
  /// Appends the object to the service list.
  HostService();
};

// ---- What the host reports about its screen --------------------------------

/// A rectangle of the platform: origin and size in points.
struct HostRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

/// A size of the platform (display modes: pixels).
struct HostSize {
  double width = 0;
  double height = 0;
};

/// The host's main screen, read at once so the values belong together.
struct HostScreenState {
  HostRect bounds;            ///< The whole screen, in points.
  HostRect applicationFrame;  ///< The application's frame on it, in points.
  bool hasKeyWindow = false;  ///< Whether the application has a key window.
  HostRect keyWindowBounds;   ///< Bounds of the key window, in points.
  int32_t maximumFramesPerSecond = 0;
};

/// The host's windowing, as far as screen queries go. The host layer
/// implements it over its window and installs it at start; until then (and
/// in tests) the headless source answers. Implementations are called from
/// any thread and keep their own locking; they are never deleted while
/// installed.
class HostScreenSource {
 public:
  /// Fills `out` and answers true; false when there is no main screen.
  virtual bool readMainScreen(HostScreenState* out) = 0;
  /// Copies the sizes of the main screen's available display modes, in the
  /// platform's order, up to `capacity` entries; answers how many there are
  /// (0 without a main screen).
  virtual uint32_t copyAvailableModes(HostSize* out, uint32_t capacity) = 0;
  /// The safe-area layout frame of a temporary window made over `frame`,
  /// in points. Called only on the main thread and from system version 11.
  virtual HostRect safeAreaLayoutFrame(const HostRect& frame) = 0;
  /// The host's screen scale factor: device pixels per point.
  virtual double scale() = 0;
  /// The system version as a number (11.0 and above has safe areas).
  virtual float systemVersion() = 0;
  /// Whether the calling thread is the host's main (windowing) thread.
  virtual bool isMainThread() = 0;

  /// The installed source (the headless one when none is).
  static HostScreenSource& current();
  /// Installs `source` (null: the headless one again); returns the source
  /// installed before. The caller keeps `source` alive while installed.
  static HostScreenSource* install(HostScreenSource* source);

 protected:
  ~HostScreenSource() = default;
};

/// Settings of the headless screen: a window of a given size and scale, or
/// any other screen a test wants to see.
struct HeadlessScreenConfig {
  static constexpr uint32_t kMaxModes = 8;

  bool hasScreen = true;
  HostRect bounds;
  HostRect applicationFrame;
  bool hasKeyWindow = true;
  HostRect keyWindowBounds;
  /// Insets of a window's safe area from its edges, in points.
  double safeTop = 0;
  double safeLeft = 0;
  double safeBottom = 0;
  double safeRight = 0;
  double scale = 1.0;
  int32_t maximumFramesPerSecond = 60;
  float systemVersion = 11.0f;
  uint32_t modeCount = 0;  ///< At most kMaxModes.
  HostSize modes[kMaxModes];

  /// A window of `width` x `height` points at `scale`: screen, application
  /// frame and key window all cover it, and its one display mode is its
  /// size in pixels.
  static HeadlessScreenConfig window(double width, double height, double scale);
};

/// The screen without a display: answers from a configuration that starts
/// as a 1024 x 768 point window at scale 1. The main thread is the
/// process's initial thread. Thread-safe.
class HeadlessScreenSource final : public HostScreenSource {
 public:
  HeadlessScreenSource();

  /// Replaces the configuration (modeCount above kMaxModes counts as
  /// kMaxModes).
  void configure(const HeadlessScreenConfig& config);
  HeadlessScreenConfig config() const;

  /// The process's headless source, the one installed by default.
  static HeadlessScreenSource& shared();

  bool readMainScreen(HostScreenState* out) override;
  uint32_t copyAvailableModes(HostSize* out, uint32_t capacity) override;
  /// `frame` less the configured insets (never a negative size).
  HostRect safeAreaLayoutFrame(const HostRect& frame) override;
  double scale() override;
  float systemVersion() override;
  bool isMainThread() override;

 private:
  mutable std::mutex lock_;
  HeadlessScreenConfig config_;  ///< Guarded by lock_.
};

// ---- The script list of display modes --------------------------------------

/// One display mode as the script list shows it.
struct ScreenModeValues {
  int32_t width;
  int32_t height;
  int32_t refreshRate;
  int32_t colorDepth;
};

/// Builds the script Array of HostScreenProvider::fillScreenModes. The
/// application-services layer implements it (the Array class of the
/// toplevel's builtin class table, one ScreenMode object per entry) and
/// installs it at start; until then fillScreenModes answers null.
class ScreenModeArrayBuilder {
 public:
  /// A new Array of `toplevel` holding one new ScreenMode object per entry
  /// of `modes`, in order; null when it cannot be made. Runs script-side
  /// allocation, so it may collect.
  virtual ArrayObject* buildScreenModeArray(Toplevel* toplevel, const ScreenModeValues* modes,
                                            uint32_t count) = 0;

  /// The installed builder, or null.
  static ScreenModeArrayBuilder* current();
  /// Installs `builder` (null: none); returns the one installed before.
  static ScreenModeArrayBuilder* install(ScreenModeArrayBuilder* builder);

 protected:
  ~ScreenModeArrayBuilder() = default;
};

// ---- The provider ----------------------------------------------------------

/// The screen query object of the Screen class objects and instances. It
/// has no state: every query reads the installed HostScreenSource afresh.
/// Made only by create() (runtimeAlloc); listed as a host service, so the
/// host runtime deletes it at exit unless its owner deletes it first
/// (delete frees it with runtimeFree). Callable from any thread; the safe
/// area is read from the windowing only on the main thread.
///
/// Records and screen lists it returns belong to the caller: free each
/// record, then the list, with runtimeFree. A screen list is an array of
/// record pointers ended by a null entry.
class HostScreenProvider : public HostService {
 public:
  /// A new provider. Never null (out of memory takes the abort).
  [[nodiscard]] static HostScreenProvider* create();

  /// Does nothing of its own.
  ~HostScreenProvider() override;
  static void operator delete(void* memory) noexcept;

  /// The main screen alone.
  [[nodiscard]] virtual ScreenRecord** allScreens();
  /// The main screen's record; null when the host has none.
  [[nodiscard]] virtual ScreenRecord* mainScreen();
  /// The main screen when `rect` (device pixels, like the records) overlaps
  /// the application's key window; else an empty list. Rectangles that
  /// only share an edge do not overlap.
  [[nodiscard]] virtual ScreenRecord** screensIntersecting(const SRECT& rect);
  /// The main screen's record for id 0; null for any other id.
  [[nodiscard]] virtual ScreenRecord* screenById(int32_t screenId);
  /// `screenId` unchanged: the one screen keeps its id in every mode.
  virtual int32_t resolveScreenId(int32_t screenId, ScreenModeObject* mode);
  /// A new Array of ScreenMode objects, one per available display mode of
  /// the main screen (whatever the id): mode size truncated to integers,
  /// the screen's maximum frames per second, colour depth 32. Null without
  /// a toplevel or an installed ScreenModeArrayBuilder. May collect.
  [[nodiscard]] virtual ArrayObject* fillScreenModes(Toplevel* toplevel, int32_t screenId);
  /// True only for id 0.
  virtual bool canChangeMode(int32_t screenId);
  /// True when `record` is the main screen's (id 0); false for null.
  virtual bool isMainScreen(const ScreenRecord* record);

  /// Colour depth of every screen and mode this host reports.
  static constexpr int32_t kColorDepth = 32;

 private:
  HostScreenProvider() = default;

  /// The record of the source's main screen, or null when it has none.
  static ScreenRecord* recordFor(HostScreenSource& source);
  /// The screen list: the main screen, or (with `rect`) the main screen
  /// when `rect` overlaps the key window.
  static ScreenRecord** collectScreens(const SRECT* rect);
  /// `count` + 1 zeroed record pointers; a size of 2^32 - 1 bytes or more
  /// takes the too-large abort.
  static ScreenRecord** allocRecordList(size_t count);
};

}  // namespace qz
