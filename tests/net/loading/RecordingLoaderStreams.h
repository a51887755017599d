#pragma once
// Test support: a Loader URL stream layer that opens nothing and keeps what it
// was asked for; the test answers as the network would.

#include <string>
#include <vector>

#include "net/http/ScriptRequest.h"
#include "net/loader/LoadedMovie.h"

namespace qz::net::test {

class RecordingLoaderStreams final : public loader::LoaderUrlStreams {
 public:
  RecordingLoaderStreams() { install(this); }
  ~RecordingLoaderStreams() { install(nullptr); }
  bool open(loader::LoadedMovie* movie, const ScriptStreamRequest& request) override {
    movies.push_back(movie);
    urls.push_back(request.stream.url);
    return true;
  }
  std::vector<loader::LoadedMovie*> movies;
  std::vector<std::string> urls;
};

}  // namespace qz::net::test
