#include "walk/walker.h"

#include <utility>

#include "walk/rewrite.h"

namespace brackenwold::walk {

using platform::Directory;
using platform::ListedType;
using platform::OpenOutcome;
using platform::RenameOutcome;
using platform::SystemError;

Walker::Walker(platform::FileSystem& file_system,
               platform::OutputStream& report, platform::OutputStream& problems)
    : file_system_(file_system), report_(report), problems_(problems) {}

WalkResult Walker::ProcessPath(std::string_view RootDir,
                               std::string_view location, char NextDigit) {
  path_.assign(RootDir);
  ancestors_.clear();
  NextDigit_ = NextDigit;
  had_problems_ = false;
  WalkResult result;
  try {
    EnterOrRewrite(nullptr, location);
  } catch (const ReportWriteFailed& failed) {
    result.output_failure = failed.failure;
  }
  result.had_problems = had_problems_;
  return result;
}

void Walker::ProcessEntry(const Directory* parent, std::string_view name,
                          ListedType type) {
  switch (type) {
    case ListedType::kDirectory:
      EnterOrRewrite(parent, name);
      break;
    case ListedType::kUnsettled:
      if (file_system_.IsDirectory(parent, name)) {
        EnterOrRewrite(parent, name);
      } else {
        RewriteFile(parent, name, /*settle_type_first=*/false);
      }
      break;
    case ListedType::kFile:
      RewriteFile(parent, name, /*settle_type_first=*/true);
      break;
  }
}

void Walker::EnterOrRewrite(const Directory* parent, std::string_view name) {
  std::unique_ptr<Directory> directory;
  SystemError error;
  switch (file_system_.OpenDirectory(parent, name, &directory, &error)) {
    case OpenOutcome::kOpened:
      WalkDirectory(*directory);
      break;
    case OpenOutcome::kNotDirectory:
      RewriteFile(parent, name, /*settle_type_first=*/false);
      break;
    case OpenOutcome::kFailed:
      ReportProblem("cannot list " + path_ + ": " + error.reason);
      break;
  }
}

void Walker::WalkDirectory(Directory& directory) {
  const platform::DirectoryIdentity identity = directory.identity();
  for (const Ancestor& ancestor : ancestors_) {
    if (ancestor.identity == identity) {
      // A link back to a directory that is still being walked would repeat
      // the walk below it until the paths grow too long, renaming files under
      // ever longer aliases; it is noted and not entered.
      const std::string ancestor_path = path_.substr(0, ancestor.path_length);
      Note("not entering " + path_ + ": it is the same directory as " +
           ancestor_path);
      return;
    }
  }
  SystemError error;
  std::unique_ptr<platform::Listing> listing =
      file_system_.List(directory, &error);
  if (listing == nullptr) {
    ReportProblem("cannot list " + path_ + ": " + error.reason);
    return;
  }
  ancestors_.push_back({identity, path_.size()});
  const std::size_t path_length = path_.size();
  for (const platform::ListedEntry& entry : listing->entries()) {
    path_ += platform::kPathSeparator;
    path_ += entry.name;
    ProcessEntry(&directory, entry.name, entry.type);
    path_.resize(path_length);
  }
  ancestors_.pop_back();
}

void Walker::RewriteFile(const Directory* parent, std::string_view name,
                         bool settle_type_first) {
  std::optional<Rewrite> rewrite =
      RewritePath(path_, NextDigit_, platform::kPathSeparator);
  if (!rewrite) return;
  // A name listed as a plain file is only examined again when it is about to
  // be renamed: should it have become a directory since the listing, it is
  // walked instead.
  if (settle_type_first && file_system_.IsDirectory(parent, name)) {
    EnterOrRewrite(parent, name);
    return;
  }
  NextDigit_ = rewrite->NextDigit;
  WriteReportLine(rewrite->NewName);
  // Only the last path component changes, so the new entry name is the tail
  // of the new path past the unchanged directory part. The root has no
  // parent and is named by its whole path.
  const std::string_view new_name =
      parent == nullptr ? std::string_view(rewrite->NewName)
                        : std::string_view(rewrite->NewName)
                              .substr(path_.size() - name.size());
  SystemError error;
  if (file_system_.Rename(parent, name, new_name, &error) ==
      RenameOutcome::kFailed) {
    ReportProblem("cannot rename " + path_ + " to " + rewrite->NewName + ": " +
                  error.reason);
  }
}

void Walker::WriteReportLine(std::string_view new_path) {
  line_.assign(path_);
  line_ += " => ";
  line_ += new_path;
  line_ += "\r\n";
  std::optional<platform::WriteFailure> failure = report_.Write(line_);
  if (!failure) failure = report_.Flush();
  if (failure) throw ReportWriteFailed{*failure};
}

void Walker::ReportProblem(std::string_view text) {
  had_problems_ = true;
  Note(text);
}

void Walker::Note(std::string_view text) {
  // A failing standard error cannot be reported anywhere; the exit status
  // still tells.
  problems_.Write("brackenwold: ");
  problems_.Write(text);
  problems_.Write("\r\n");
  problems_.Flush();
}

}  // namespace brackenwold::walk
