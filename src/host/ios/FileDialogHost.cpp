/*
 * Answers file dialogs from a queue filled ahead by give, or else from a line typed at a terminal.
 * openFiles and saveDestination both ask next first and prompt only when the queue is empty. An
 * empty result means cancelled. The mutex covers the queue and its join group but not the prompt,
 * so answers can still be added while someone types.
 */
#include "host/ios/FileDialogHost.h"

#include <filesystem>
#include <istream>
#include <ostream>
#include <system_error>

namespace qz::host {

namespace {

// A typed or given path as the file layer takes it: absolute, "." and ".." folded.
std::string absolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path made = std::filesystem::absolute(path, error);
  // If absolute fails, the path is folded as given. Folding is purely textual: the file need not
  // exist and symbolic links are not resolved.
  return (error ? std::filesystem::path(path) : made).lexically_normal().string();
}

const char* kindName(DialogAnswer::Kind kind) {
  switch (kind) {
    case DialogAnswer::Kind::Open: return "open";
    case DialogAnswer::Kind::Save: return "save";
    case DialogAnswer::Kind::Cancel: return "cancel";
  }
  return "";
}

// Two filters might give " [Images: *.png, Text: *.txt]"; none give an empty string, without
// brackets.
std::string filterText(const std::vector<storage::FileDialogFilter>& filters) {
  std::string out;
  for (const storage::FileDialogFilter& f : filters) out += (out.empty() ? " [" : ", ") + f.description + ": " + f.extension;
  return out.empty() ? out : out + "]";
}

}  // namespace

DialogAnswer commandLineAnswer(bool save, const std::string& path) {
  DialogAnswer a;
  a.kind = path.empty() ? DialogAnswer::Kind::Cancel : save ? DialogAnswer::Kind::Save : DialogAnswer::Kind::Open;
  if (!path.empty()) a.paths.push_back(path);
  return a;
}

FileDialogHost::FileDialogHost(std::istream* promptIn, std::ostream* promptOut, LogFn log)
    : in_(promptIn), out_(promptOut), log_(std::move(log)) {}

void FileDialogHost::give(DialogAnswer answer, int64_t joinGroup) {
  std::lock_guard<std::mutex> hold(lock_);
  // Joining needs the earlier open answer to be still last in the queue. Two open answers of group
  // 7 become one with both paths; if a dialog took the first in between, the second starts a new
  // answer. A negative group never joins.
  if (joinGroup >= 0 && joinGroup == lastGroup_ && answer.kind == DialogAnswer::Kind::Open && !answers_.empty() &&
      answers_.back().kind == DialogAnswer::Kind::Open) {
    for (std::string& p : answer.paths) answers_.back().paths.push_back(std::move(p));
    return;
  }
  lastGroup_ = joinGroup;
  answers_.push_back(std::move(answer));
}

bool FileDialogHost::answersLater() {
  std::lock_guard<std::mutex> hold(lock_);
  return answers_.empty() && in_ && out_;
}

bool FileDialogHost::next(DialogAnswer::Kind kind, DialogAnswer* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (answers_.empty()) return false;
  *out = std::move(answers_.front());
  answers_.pop_front();
  // Given for the other kind of dialog: this one is cancelled, so the answers stay in step with the dialogs.
  if (out->kind != kind && out->kind != DialogAnswer::Kind::Cancel) {
    // Called with lock_ held, so the log function must not call back into this host.
    if (log_) log_(std::string("file dialog: the next answer is for a ") + kindName(out->kind) + " dialog, the " +
                   kindName(kind) + " dialog is cancelled");
    out->kind = DialogAnswer::Kind::Cancel;
    out->paths.clear();
  }
  // True even for a cancelled dialog, so the caller does not go on to prompt.
  return true;
}

std::string FileDialogHost::prompt(const std::string& question) {
  if (!in_ || !out_) return std::string();
  *out_ << question << std::flush;
  std::string line;
  if (!std::getline(*in_, line)) return std::string();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::vector<std::string> FileDialogHost::openFiles(bool multiple, const std::vector<storage::FileDialogFilter>& filters,
                                                   const std::string& initialPath) {
  std::vector<std::string> chosen;
  DialogAnswer given;
  if (next(DialogAnswer::Kind::Open, &given)) {
    chosen = std::move(given.paths);
  } else {
    std::string question = multiple ? "Open files" : "Open a file";
    question += filterText(filters);
    if (!initialPath.empty()) question += " from " + initialPath;
    question += multiple ? " - their paths separated by ';', nothing to cancel: " : " - its path, nothing to cancel: ";
    const std::string typed = prompt(question);
    // Empty pieces are skipped: "a.txt;;b.txt" is cut at 5, 6 and 12 and gives two paths. For a
    // single file the whole line is the path, semicolons included.
    for (size_t at = 0; at <= typed.size() && !typed.empty();) {
      size_t end = multiple ? typed.find(';', at) : std::string::npos;
      if (end == std::string::npos) end = typed.size();
      if (end > at) chosen.push_back(typed.substr(at, end - at));
      at = end + 1;
    }
  }
  if (!multiple && chosen.size() > 1) chosen.resize(1);
  for (std::string& p : chosen) p = absolutePath(p);
  return chosen;
}

std::string FileDialogHost::saveDestination(const std::string& defaultName, const std::string& initialPath) {
  std::string chosen;
  DialogAnswer given;
  if (next(DialogAnswer::Kind::Save, &given)) {
    if (!given.paths.empty()) chosen = given.paths.front();
  } else {
    std::string question = "Save";
    if (!defaultName.empty()) question += " " + defaultName;
    if (!initialPath.empty()) question += " from " + initialPath;
    chosen = prompt(question + " - the destination's path (a folder keeps the name), nothing to cancel: ");
  }
  // Cancelled stays empty; it must not be resolved into a path.
  if (chosen.empty()) return chosen;
  chosen = absolutePath(chosen);
  std::error_code error;
  // With the default name a.txt, an existing folder /tmp/out becomes /tmp/out/a.txt. A path that
  // does not exist is no folder and is kept as the file's own.
  if (!defaultName.empty() && std::filesystem::is_directory(chosen, error)) chosen = absolutePath(chosen + "/" + defaultName);
  return chosen;
}

}  // namespace qz::host
