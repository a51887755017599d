// The decoder module's movie half: an item opened with libavformat (files,
// HTTP, and HTTP live-streaming playlists through its own demuxer), its
// first video stream decoded with libavcodec and handed out as 4:2:0
// planes, its sound decoded alongside and converted by libswresample to
// the mixer's 44.1 kHz 16-bit stereo. For the module only: it includes the
// libraries nothing else of ours may.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/decodermodule/DecoderModule.h"

namespace qz::platform {

namespace {

// Pictures past this many pixels are refused (a damaged header).
constexpr int64_t kMaxPixels = int64_t(8192) * 8192;

struct Movie {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scale = nullptr;
  uint8_t* planes[4] = {};
  int planeStrides[4] = {};
  int planesWidth = 0, planesHeight = 0;
  int stream = -1;
  bool drained = false;
  bool flushing = false;
  int (*interrupt)(void*) = nullptr;
  void* opaque = nullptr;
  // The sound: its stream, decoder, conversion and what was converted.
  int soundStream = -1;
  AVCodecContext* soundCodec = nullptr;
  AVFrame* soundFrame = nullptr;
  SwrContext* resampler = nullptr;
  std::vector<int16_t> sound;  ///< Interleaved stereo frames not yet taken.

  ~Movie() {
    swr_free(&resampler);
    av_frame_free(&soundFrame);
    avcodec_free_context(&soundCodec);
    av_freep(&planes[0]);
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

int interruptCallback(void* movie) {
  auto* m = static_cast<Movie*>(movie);
  return m->interrupt ? m->interrupt(m->opaque) : 0;
}

void quietLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// The sound that goes with the video: an item without one, or whose
// decoder cannot be opened, plays its pictures alone.
void openSound(Movie* m) {
  const AVCodec* decoder = nullptr;
  const int found = av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, m->stream, &decoder, 0);
  if (found < 0 || !decoder) return;
  m->soundCodec = avcodec_alloc_context3(decoder);
  m->soundFrame = av_frame_alloc();
  if (!m->soundCodec || !m->soundFrame ||
      avcodec_parameters_to_context(m->soundCodec, m->format->streams[found]->codecpar) < 0 ||
      (m->soundCodec->thread_count = 1, avcodec_open2(m->soundCodec, decoder, nullptr) < 0)) {
    av_frame_free(&m->soundFrame);
    avcodec_free_context(&m->soundCodec);
    return;
  }
  m->soundStream = found;
}

// Bounds the sound held when nobody takes it (a minute).
constexpr size_t kMaxSoundSamples = size_t(44100) * 2 * 60;

// Converts the decoded frame (or, with none, what the conversion still
// holds) onto the end of the movie's sound.
bool convertSound(Movie* m, AVFrame* frame) {
  if (frame && !m->resampler) {
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    const int rc = swr_alloc_set_opts2(&m->resampler, &stereo, AV_SAMPLE_FMT_S16, 44100, &frame->ch_layout,
                                       AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&stereo);
    if (rc < 0 || swr_init(m->resampler) < 0) {
      swr_free(&m->resampler);
      return false;
    }
  }
  if (!m->resampler) return true;
  const int room = swr_get_out_samples(m->resampler, frame ? frame->nb_samples : 0);
  if (room <= 0) return true;
  const size_t at = m->sound.size();
  if (at + size_t(room) * 2 > kMaxSoundSamples) return true;
  m->sound.resize(at + size_t(room) * 2);
  auto* out = reinterpret_cast<uint8_t*>(m->sound.data() + at);
  const int made = frame ? swr_convert(m->resampler, &out, room, const_cast<const uint8_t**>(frame->extended_data),
                                       frame->nb_samples)
                         : swr_convert(m->resampler, &out, room, nullptr, 0);
  m->sound.resize(at + size_t(std::max(made, 0)) * 2);
  return made >= 0;
}

// Decodes a packet of the sound (null: the end, which drains the decoder
// and the conversion). Damaged sound is left out; the pictures go on.
void decodeSound(Movie* m, const AVPacket* packet) {
  if (!m->soundCodec) return;
  if (avcodec_send_packet(m->soundCodec, packet) < 0 && packet) return;
  while (avcodec_receive_frame(m->soundCodec, m->soundFrame) == 0) {
    (void)convertSound(m, m->soundFrame);
    av_frame_unref(m->soundFrame);
  }
  if (!packet) (void)convertSound(m, nullptr);
}

void* movieOpen(const char* url, int (*interrupt)(void*), void* opaque, int32_t* status) {
  quietLog();
  *status = -1;
  if (!url) return nullptr;
  auto* m = new Movie;
  m->interrupt = interrupt;
  m->opaque = opaque;
  m->format = avformat_alloc_context();
  if (!m->format) {
    delete m;
    return nullptr;
  }
  m->format->interrupt_callback.callback = &interruptCallback;
  m->format->interrupt_callback.opaque = m;
  AVDictionary* options = nullptr;
  // A stalled server must not hold the worker for ever (microseconds).
  av_dict_set(&options, "rw_timeout", "20000000", 0);
  // Only what a player of stage video reads: no device or pipe, and an item
  // from the network (a playlist and its segments) reads no local file.
  const bool local = std::strncmp(url, "file:", 5) == 0 || url[0] == '/';
  av_dict_set(&options, "protocol_whitelist", local ? "file,crypto" : "http,https,tcp,tls,crypto", 0);
  const int opened = avformat_open_input(&m->format, url, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    // The library frees the context it could not open.
    m->format = nullptr;
    delete m;
    *status = -2;
    return nullptr;
  }
  if (avformat_find_stream_info(m->format, nullptr) < 0) {
    delete m;
    *status = -3;
    return nullptr;
  }
  const AVCodec* decoder = nullptr;
  m->stream = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (m->stream >= 0 && decoder) {
    m->codec = avcodec_alloc_context3(decoder);
    m->packet = av_packet_alloc();
    m->frame = av_frame_alloc();
    if (!m->codec || !m->packet || !m->frame ||
        avcodec_parameters_to_context(m->codec, m->format->streams[m->stream]->codecpar) < 0) {
      delete m;
      return nullptr;
    }
    // One thread: the worker that calls is the movie's own.
    m->codec->thread_count = 1;
    if (avcodec_open2(m->codec, decoder, nullptr) < 0) {
      delete m;
      *status = -4;
      return nullptr;
    }
    openSound(m);
    // Only the video stream and its sound are read.
    for (unsigned i = 0; i < m->format->nb_streams; i++)
      if (int(i) != m->stream && int(i) != m->soundStream) m->format->streams[i]->discard = AVDISCARD_ALL;
  } else {
    m->stream = -1;
  }
  *status = 0;
  return m;
}

void movieClose(void* movie) { delete static_cast<Movie*>(movie); }

void movieInfo(void* movie, MovieInfo* out) {
  auto* m = static_cast<Movie*>(movie);
  *out = MovieInfo{};
  if (m->stream >= 0) {
    const AVCodecParameters* p = m->format->streams[m->stream]->codecpar;
    out->width = p->width;
    out->height = p->height;
    out->hasVideo = true;
  }
  out->hasSound = m->soundStream >= 0;
  if (m->format->duration != AV_NOPTS_VALUE && m->format->duration > 0)
    out->duration = double(m->format->duration) / AV_TIME_BASE;
  if (m->format->pb) {
    const int64_t size = avio_size(m->format->pb);
    out->bytesTotal = size > 0 ? size : 0;
  }
}

// The frame as 4:2:0 planes of 8 bits: as it is when it has that form,
// else converted into the movie's own planes.
bool planesOf(Movie* m, MoviePicture* out) {
  AVFrame* f = m->frame;
  if (f->width <= 0 || f->height <= 0 || int64_t(f->width) * f->height > kMaxPixels) return false;
  const auto format = AVPixelFormat(f->format);
  out->width = f->width;
  out->height = f->height;
  out->fullRange = format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG;
  out->matrix = f->colorspace == AVCOL_SPC_BT709 ? 1 : 0;
  if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
    if (f->linesize[1] != f->linesize[2]) return false;
    out->y = f->data[0];
    out->u = f->data[1];
    out->v = f->data[2];
    out->yStride = f->linesize[0];
    out->chromaStride = f->linesize[1];
    return true;
  }
  if (m->planesWidth != f->width || m->planesHeight != f->height) {
    av_freep(&m->planes[0]);
    if (av_image_alloc(m->planes, m->planeStrides, f->width, f->height, AV_PIX_FMT_YUV420P, 32) < 0) {
      m->planesWidth = m->planesHeight = 0;
      return false;
    }
    m->planesWidth = f->width;
    m->planesHeight = f->height;
  }
  m->scale = sws_getCachedContext(m->scale, f->width, f->height, format, f->width, f->height, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m->scale) return false;
  sws_scale(m->scale, f->data, f->linesize, 0, f->height, m->planes, m->planeStrides);
  out->y = m->planes[0];
  out->u = m->planes[1];
  out->v = m->planes[2];
  out->yStride = m->planeStrides[0];
  out->chromaStride = m->planeStrides[1];
  return true;
}

int32_t movieNextPicture(void* movie, MoviePicture* out) {
  auto* m = static_cast<Movie*>(movie);
  if (m->stream < 0) return 0;
  for (;;) {
    const int got = avcodec_receive_frame(m->codec, m->frame);
    if (got == 0) {
      const AVStream* s = m->format->streams[m->stream];
      int64_t pts = m->frame->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) pts = m->frame->pts;
      const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
      out->time = pts == AV_NOPTS_VALUE ? 0 : double(pts - start) * av_q2d(s->time_base);
      if (out->time < 0) out->time = 0;
      if (!planesOf(m, out)) return -1;
      return 1;
    }
    if (got == AVERROR_EOF) return 0;
    if (got != AVERROR(EAGAIN)) return -1;
    if (m->flushing) return 0;
    const int read = av_read_frame(m->format, m->packet);
    if (read == AVERROR_EOF || (read < 0 && m->format->pb && avio_feof(m->format->pb))) {
      m->flushing = true;
      decodeSound(m, nullptr);
      if (avcodec_send_packet(m->codec, nullptr) < 0) return 0;
      continue;
    }
    if (read < 0) return -1;
    if (m->packet->stream_index == m->stream) {
      const int sent = avcodec_send_packet(m->codec, m->packet);
      av_packet_unref(m->packet);
      // Damaged data: the next packet may decode again.
      if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return -1;
    } else {
      if (m->packet->stream_index == m->soundStream) decodeSound(m, m->packet);
      av_packet_unref(m->packet);
    }
  }
}

int32_t movieSeek(void* movie, double seconds) {
  auto* m = static_cast<Movie*>(movie);
  if (m->stream < 0) return -1;
  const AVStream* s = m->format->streams[m->stream];
  const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
  const int64_t target = start + int64_t(seconds / av_q2d(s->time_base));
  if (av_seek_frame(m->format, m->stream, target, AVSEEK_FLAG_BACKWARD) < 0) return -1;
  avcodec_flush_buffers(m->codec);
  m->flushing = false;
  // The sound starts over at the new place.
  if (m->soundCodec) avcodec_flush_buffers(m->soundCodec);
  swr_free(&m->resampler);
  m->sound.clear();
  return 0;
}

int32_t movieTakeSound(void* movie, int16_t* out, int32_t frames) {
  auto* m = static_cast<Movie*>(movie);
  const size_t n = std::min(m->sound.size() / 2, size_t(std::max(frames, 0)));
  if (n == 0) return 0;
  std::memcpy(out, m->sound.data(), n * 2 * sizeof(int16_t));
  m->sound.erase(m->sound.begin(), m->sound.begin() + std::ptrdiff_t(n * 2));
  return int32_t(n);
}

constexpr MovieModuleApi kMovieApi{sizeof(MovieModuleApi), movieOpen, movieClose,    movieInfo,
                                   movieNextPicture,       movieSeek, movieTakeSound};

}  // namespace

}  // namespace qz::platform

extern "C" [[gnu::visibility("default")]] const qz::platform::MovieModuleApi* qz_platform_movie_module() {
  return &qz::platform::kMovieApi;
}
