#pragma once
// The messages the workers of a URL stream post to its player: response,
// data, finish, failure, redirect, and the end of a background file read.
// Each runs on the player's thread with the live stream. For src/net/ only.

#include <cstdint>
#include <string>
#include <vector>

#include "net/http/PlatformUrlStream.h"
#include "player/PlayerAsyncMessage.h"

namespace qz::net {

inline PlatformUrlStream* urlStreamOf(PlayerAsyncObject* target) { return static_cast<PlatformUrlStream*>(target); }

struct UrlResponseMessage final : PlayerAsyncMessage {
  std::string url;
  int32_t status = 0;
  int64_t expectedLength = -1;
  std::string headers;
  void run(PlayerAsyncObject* target) override { urlStreamOf(target)->onHttpResponse(url, status, expectedLength, headers); }
};

struct UrlDataMessage final : PlayerAsyncMessage {
  std::vector<uint8_t> bytes;
  void run(PlayerAsyncObject* target) override { urlStreamOf(target)->deliverData(bytes.data(), bytes.size()); }
};

struct UrlFinishMessage final : PlayerAsyncMessage {
  void run(PlayerAsyncObject* target) override { urlStreamOf(target)->finish(); }
};

struct UrlErrorMessage final : PlayerAsyncMessage {
  UrlErrorMessage(int32_t code, bool certificate) : code(code), certificate(certificate) {}
  int32_t code;
  bool certificate;
  void run(PlayerAsyncObject* target) override { urlStreamOf(target)->onError(code, certificate); }
};

struct UrlRedirectMessage final : PlayerAsyncMessage {
  int32_t status = 0;
  int64_t expectedLength = -1;
  std::string location;
  std::string headers;
  void run(PlayerAsyncObject* target) override {
    urlStreamOf(target)->onRedirect(status, expectedLength, location, headers);
  }
};

struct UrlStartMessage final : PlayerAsyncMessage {
  void run(PlayerAsyncObject* target) override { urlStreamOf(target)->start(); }
};

struct UrlLocalEndMessage final : PlayerAsyncMessage {
  explicit UrlLocalEndMessage(bool failed) : failed(failed) {}
  bool failed;
  void run(PlayerAsyncObject* target) override { urlStreamOf(target)->onLocalReadEnded(failed); }
};

}  // namespace qz::net
