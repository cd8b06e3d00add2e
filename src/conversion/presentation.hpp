#pragma once
// What the conversion needs of its face (the window or the terminal): the one
// small interface through which it reports. The core never includes a widget.

#include <string>
#include <string_view>

namespace qbd {

// Title of every message box, the same text as the window's caption.
inline constexpr std::string_view kApplicationTitle = "Convert QBD";

enum class MessageIcon { kNone, kCritical };

// Shows a message box: title kApplicationTitle, one OK button, the text.
class MessageSink {
 public:
  virtual void ShowMessage(std::string_view text, MessageIcon icon) = 0;

 protected:
  ~MessageSink() = default;
};

// Everything the conversion driver shows or asks while a run lasts.
class Presentation : public MessageSink {
 public:
  virtual void SetBusy(bool busy) = 0;
  virtual void SetConvertEnabled(bool enabled) = 0;
  virtual void SetProgressVisible(bool visible) = 0;
  virtual void SetProgress(int value) = 0;
  virtual int Progress() const = 0;
  virtual int ProgressMaximum() const = 0;
  virtual void SetStatus(std::string_view text) = 0;
  // The destination the user chose, or an empty text when none was chosen.
  virtual std::string AskDestination() = 0;
  virtual void ShowDestination(std::string_view path) = 0;

 protected:
  ~Presentation() = default;
};

}  // namespace qbd
