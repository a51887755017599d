// The web view module over WebKitGTK: a view in an off-screen toplevel,
// so that it has a size and paints without a window of its own; its
// pictures are snapshots. Everything of the toolkit the program calls is
// here, behind the table of WebKitModule.h.
#include "platform/webkit/WebKitModule.h"
#include "platform/webkit/WebKitView.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace qz::webkit {

namespace {

// The device's codes the controller reads.
constexpr int64_t kCancelled = -999;
constexpr int64_t kUnknown = -1;
constexpr int64_t kCannotFindHost = -1003;
constexpr int64_t kCannotConnect = -1004;
constexpr int64_t kSecureConnectionFailed = -1200;
constexpr int64_t kServerCertificateUntrusted = -1202;
constexpr int64_t kInterruptedByPolicy = 102;

// A page of a type of its own loaded from data is served under this scheme, so that it gets a history item as an
// HTML page does under its base URL (the library keeps none for data loaded with a type): its URLs are those of
// the http base URL with this scheme in place of "http", and the view's callers see the http ones.
constexpr char kServedScheme[] = "qz-string";
constexpr char kServedPrefix[] = "qz-string://";
constexpr char kHttpPrefix[] = "http://";

// Where a page loaded from data under `baseUrl` is served; empty when the base URL is no http URL.
std::string servedUrlOf(const std::string& baseUrl) {
  const size_t n = sizeof kHttpPrefix - 1;
  if (baseUrl.size() <= n || g_ascii_strncasecmp(baseUrl.c_str(), kHttpPrefix, n) != 0) return "";
  return kServedPrefix + baseUrl.substr(n);
}

// The URL a caller sees for one the view loaded.
std::string pageUrlOf(const char* uri) {
  if (!uri) return "";
  const size_t n = sizeof kServedPrefix - 1;
  if (g_ascii_strncasecmp(uri, kServedPrefix, n) == 0) return kHttpPrefix + std::string(uri + n);
  return uri;
}

std::string hostOf(const char* uri) {
  std::string host;
  if (!uri) return host;
  if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
    if (const char* h = g_uri_get_host(parsed)) host = h;
    g_uri_unref(parsed);
  }
  return host;
}

std::string troubleOf(GTlsCertificateFlags flags) {
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return "its issuer is not trusted";
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return "it was issued for another host";
  if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) return "it is not valid yet";
  if (flags & G_TLS_CERTIFICATE_EXPIRED) return "it has expired";
  if (flags & G_TLS_CERTIFICATE_REVOKED) return "it was revoked";
  return "it could not be checked";
}

// The failure of a load whose server's certificate was refused.
LoadError untrustedError(const std::string& host, const std::string& url, GTlsCertificateFlags flags) {
  LoadError error;
  error.domain = "NSURLErrorDomain";
  error.code = kServerCertificateUntrusted;
  error.failingUrl = pageUrlOf(url.c_str());
  error.description = "The certificate of \"" + host + "\" is not trusted: " + troubleOf(flags) + ".";
  return error;
}

LoadError deviceError(const GError* error, const char* failingUri) {
  LoadError out;
  out.failingUrl = pageUrlOf(failingUri);
  out.description = error && error->message ? error->message : "The page could not be loaded.";
  out.domain = "NSURLErrorDomain";
  out.code = kUnknown;
  if (!error) return out;
  // The library's own cancellation, and that of the requests under it (the load a new page's process takes over
  // ends so while the URL shown is still the last page's).
  if ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    out.code = kCancelled;
  } else if (error->domain == WEBKIT_POLICY_ERROR) {
    out.domain = "WebKitErrorDomain";
    out.code = error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE ? kInterruptedByPolicy
                                                                                           : int64_t(error->code);
  } else if (error->domain == G_RESOLVER_ERROR) {
    out.code = kCannotFindHost;
  } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CONNECTION_REFUSED) {
    out.code = kCannotConnect;
  } else if (error->domain == G_TLS_ERROR) {
    // Only a refused certificate is a certificate's trouble; a handshake that failed otherwise is not.
    out.code = error->code == G_TLS_ERROR_BAD_CERTIFICATE ? kServerCertificateUntrusted : kSecureConnectionFailed;
  }
  return out;
}

// The script engine's side here lives as long as the process: its end takes the engine's machine down with code
// this program's checks misread, and nothing is gained by ending it. The library lets go of the context its
// results come in after some seconds without a script and makes a new one, with a machine of its own, for the
// next: under the checks each is kept (a page left idle between two loads ended the program there).
void keepScriptContext(JSCContext* context) {
  if (!context) return;
#if defined(QZ_SANITIZE)
  static std::vector<JSCContext*>* kept = new std::vector<JSCContext*>;
  if (std::find(kept->begin(), kept->end(), context) == kept->end())
    kept->push_back(JSC_CONTEXT(g_object_ref(context)));
#else
  static JSCContext* kept = JSC_CONTEXT(g_object_ref(context));
  (void)kept;
#endif
}

struct ViewImpl {
  WebViewDelegate* delegate = nullptr;
  GtkWidget* window = nullptr;  // owns the view
  WebKitWebView* view = nullptr;
  // The view's network session (a ref). Ephemeral: nothing of a page (cookies, caches) outlives the program.
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* scripts = nullptr;  // a ref, given to each page view
  bool mediaNeedsUserAction = true;
  std::map<std::string, GTlsCertificate*> allowed;  // host -> the certificate accepted there (a ref)
  // The session's trust differs from `allowed`: the next load moves to a new session. A session cannot
  // forget a certificate it was told to accept, and one told while a page loads may learn it after the
  // page's next request; a new one learns it before its first.
  bool sessionStale = false;
  bool failed = false;  // the current navigation reported a failure
  // The current navigation ended (the toolkit's loading flag follows a little later).
  bool ended = false;
  std::string finishedTitle;  // the page's title as its load finished
  std::map<std::string, GTlsCertificate*> refusedCertificates;  // host -> the certificate refused there (a ref)
  std::shared_ptr<ViewImpl*> self = std::make_shared<ViewImpl*>(this);  // what deferred reports check the view by
  uint64_t repaints = 0;  // the page's repaints and loads seen so far
  // Served URL -> the data and its MIME type, of the pages loaded from data under the served scheme.
  std::map<std::string, std::pair<std::string, std::string>> servedPages;
  // The served URL of a load from data the delegate already let through: its decision is not asked again.
  std::string decidedUrl;

  void makePageView();
  void moveToNewSessionIfStale();
  // What every load the view starts does first.
  // A load the engine dropped on its own (its requests cancelled before the page had a response, with no load
  // taking it over) is started again once: nothing else would end it for the caller, who heard of its start.
  uint64_t loads = 0;        // the loads the view started so far
  bool stopped = false;      // the caller stopped the current load
  bool restarted = false;    // the current load was started again already
  bool restarting = false;   // the load started again has not announced its start yet (the first one did)
  // True when the failure is such a drop: nobody hears of it, and the load starts again soon unless the engine
  // took it over meanwhile or the caller started or stopped another.
  bool restartIfDropped(const char* failingUri, const GError* error);

  void startLoad() {
    moveToNewSessionIfStale();
    ended = false;
    decidedUrl.clear();
    ++loads;
    stopped = false;
    restarted = false;
    restarting = false;
  }

  static void onServedPageRequest(WebKitURISchemeRequest* request, gpointer data) {
    std::shared_ptr<ViewImpl*> impl = static_cast<std::weak_ptr<ViewImpl*>*>(data)->lock();
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::pair<std::string, std::string>* page = nullptr;
    if (impl && uri) {
      auto found = (*impl)->servedPages.find(uri);
      if (found != (*impl)->servedPages.end()) page = &found->second;
    }
    if (!page) {
      // A link of the page to another page of its base URL's made-up host: there is no such host.
      GError* error = g_error_new_literal(G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "The host was not found.");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(page->first.data(), page->first.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(page->first.size()));
    webkit_uri_scheme_response_set_content_type(response, (page->second + "; charset=utf-8").c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean onDamage(GtkWidget*, GdkEvent*, gpointer data) {
    ++static_cast<ViewImpl*>(data)->repaints;
    return FALSE;
  }
  static void onRepaintingChange(GObject*, GParamSpec*, gpointer data) { ++static_cast<ViewImpl*>(data)->repaints; }

  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<ViewImpl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    if (!request) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // No second view: the page that wanted a window gets the request in this one.
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_request(view, request);
      return TRUE;
    }
    NavigationAction out;
    const char* uri = webkit_uri_request_get_uri(request);
    const WebKitNavigationType how = webkit_navigation_action_get_navigation_type(action);
    // Only the next decision can be the load's own: a later one to the same URL is the page's and is asked.
    const std::string decided = std::move(self->decidedUrl);
    self->decidedUrl.clear();
    if (uri && how == WEBKIT_NAVIGATION_TYPE_OTHER && !decided.empty() && decided == uri) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    out.url = pageUrlOf(uri);
    switch (how) {
      case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: out.type = NavigationType::LinkActivated; break;
      case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: out.type = NavigationType::FormSubmitted; break;
      case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: out.type = NavigationType::BackForward; break;
      case WEBKIT_NAVIGATION_TYPE_RELOAD: out.type = NavigationType::Reload; break;
      case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: out.type = NavigationType::FormResubmitted; break;
      default: out.type = NavigationType::Other; break;
    }
    g_object_ref(decision);
    const bool allow = self->delegate->decideNavigation(out);
    if (allow) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    g_object_unref(decision);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<ViewImpl*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      self->failed = false;
      self->ended = false;
      self->finishedTitle.clear();
      if (std::exchange(self->restarting, false)) return;
      self->delegate->provisionalNavigationStarted();
    } else if (event == WEBKIT_LOAD_FINISHED) {
      self->ended = true;
      // A failed load finishes too; its failure was its end.
      const bool failed = self->failed;
      self->failed = false;
      if (failed) return;
      // Told once the page's title is known here: the toolkit learns it a little after this signal, so it is
      // asked of the page, whose answer comes after the title's notice.
      struct Later {
        std::weak_ptr<ViewImpl*> impl;
      };
      // NOTE: a page view left for a new session finishes nothing of the view's.
      webkit_web_view_evaluate_javascript(
          self->view, "document.title", -1, nullptr, nullptr, nullptr,
          [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Later> later(static_cast<Later*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            std::shared_ptr<ViewImpl*> impl = later->impl.lock();
            if (impl && (*impl)->view != WEBKIT_WEB_VIEW(view)) impl.reset();
            if (impl && value && jsc_value_is_string(value)) {
              char* title = jsc_value_to_string(value);
              (*impl)->finishedTitle = title ? title : "";
              g_free(title);
            }
            if (value) {
              keepScriptContext(jsc_value_get_context(value));
              g_object_unref(value);
            }
            if (impl) (*impl)->delegate->navigationFinished();
          },
          new Later{self->self});
    }
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer data) {
    auto* self = static_cast<ViewImpl*>(data);
    self->failed = true;
    self->ended = true;
    self->restarting = false;
    if (self->restartIfDropped(failingUri, error)) return TRUE;
    self->delegate->navigationFailed(deviceError(error, failingUri));
    return TRUE;
  }

  static gboolean onTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate* certificate,
                              GTlsCertificateFlags flags, gpointer data) {
    auto* self = static_cast<ViewImpl*>(data);
    const std::string host = hostOf(failingUri);
    GTlsCertificate*& kept = self->refusedCertificates[host];
    if (kept) g_object_unref(kept);
    kept = G_TLS_CERTIFICATE(g_object_ref(certificate));
    self->delegate->serverTrustFailed(host);
    const LoadError error = untrustedError(host, failingUri ? failingUri : "", flags);
    self->failed = true;
    self->ended = true;
    self->delegate->navigationFailed(error);
    return TRUE;
  }

  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<ViewImpl*>(data);
    const char* message = webkit_script_dialog_get_message(dialog);
    const std::string text = message ? message : "";
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_ALERT:
        self->delegate->scriptAlert(text);
        break;
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, self->delegate->scriptConfirm(text));
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        const char* preset = webkit_script_dialog_prompt_get_default_text(dialog);
        std::optional<std::string> answer = self->delegate->scriptPrompt(text, preset ? preset : "");
        if (answer) webkit_script_dialog_prompt_set_text(dialog, answer->c_str());
        break;
      }
      default:
        // Leaving a page is never asked about.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    }
    return TRUE;
  }
};

bool openDisplay() {
  // The first display the toolkit opens stays its display.
  static const bool opened = gtk_init_check(nullptr, nullptr);
  return opened;
}

void pumpDue() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool pumpUntil(const std::function<bool()>& done, int32_t timeoutMs) {
  if (done()) return true;
  const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() >= deadline) return false;
    // Wakes for the library's own sources; the short timer bounds a wait with nothing due.
    guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    if (GSource* source = g_main_context_find_source_by_id(nullptr, tick)) g_source_destroy(source);
  }
  return true;
}

// The probe's state outlives the probe object until the library's last call about it.
struct ProbeState;

class GtkServerProbe final : public ServerProbeBackend {
 public:
  explicit GtkServerProbe(std::shared_ptr<ProbeState> state) : state_(std::move(state)) {}
  ~GtkServerProbe() override { cancel(); }
  void cancel() override;
  bool running() const override;
  std::string certificatePem() const override;
  std::string certificateSha256() const override;
  std::string certificateTrouble() const override;

 private:
  std::shared_ptr<ProbeState> state_;
};

class GtkWebView final : public WebViewBackend {
 public:
  explicit GtkWebView(WebViewDelegate* delegate) : impl_(std::make_unique<ViewImpl>()) { impl_->delegate = delegate; }
  ~GtkWebView() override;
  static GtkWebView* create(WebViewDelegate* delegate, bool mediaNeedsUserAction,
                            const std::string& documentEndScript);

  void loadUrl(const std::string& url) override;
  void loadData(const std::string& data, const std::string& mimeType, const std::string& baseUrl) override;
  void reload() override;
  void stop() override;
  void goBack() override;
  void goForward() override;
  bool canGoBack() const override;
  bool canGoForward() const override;
  std::string backUrl() const override;
  std::string forwardUrl() const override;
  bool isLoading() const override;
  std::string url() const override;
  std::string title() const override;
  void evaluateScript(const std::string& script) override;
  void runSoon(std::function<void()> work) override;
  void trustHost(const std::string& host) override;
  void forgetTrustedHosts() override;
  ServerProbeBackend* probeServer(const std::string& url, ServerProbeDelegate* delegate) override;
  void setSize(int32_t width, int32_t height) override;
  void sendPointer(int32_t phase, double x, double y) override;
  void sendKey(bool down, uint32_t keyval, const std::string& text) override;
  uint64_t repaints() const override;
  bool snapshot(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) override;

 private:
  std::unique_ptr<ViewImpl> impl_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

void ViewImpl::makePageView() {
  context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(
      context, kServedScheme, onServedPageRequest, new std::weak_ptr<ViewImpl*>(self),
      [](gpointer data) { delete static_cast<std::weak_ptr<ViewImpl*>*>(data); });
  for (auto& [host, certificate] : allowed)
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_media_playback_requires_user_gesture(settings, mediaNeedsUserAction);
  webkit_settings_set_media_playback_allows_inline(settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
  // A load's progress tells the page looks different now (a composited page may paint without damage).
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(onRepaintingChange), this);
  g_signal_connect(view, "notify::is-loading", G_CALLBACK(onRepaintingChange), this);
}

bool ViewImpl::restartIfDropped(const char* failingUri, const GError* error) {
  if (restarted || stopped || !failingUri || !*failingUri || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return false;
  // The view shows another page than the one that failed (none, for its first): a caller reads the failure as
  // the engine's moving the load elsewhere and waits on.
  const char* shown = webkit_web_view_get_uri(view);
  if (shown && g_strcmp0(shown, failingUri) == 0) return false;
  struct Later {
    std::weak_ptr<ViewImpl*> impl;
    WebKitWebView* view;
    uint64_t loads;
    std::string url;
  };
  // Once the failure's end was told: a load the engine moved elsewhere goes on there by then.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        std::shared_ptr<ViewImpl*> impl = later->impl.lock();
        if (!impl) return G_SOURCE_REMOVE;
        ViewImpl* self = *impl;
        if (self->view != later->view || self->loads != later->loads || self->stopped || self->restarted ||
            webkit_web_view_is_loading(self->view))
          return G_SOURCE_REMOVE;
        self->restarted = true;
        self->restarting = true;
        self->ended = false;
        // Its navigation was decided already.
        self->decidedUrl = later->url;
        webkit_web_view_load_uri(self->view, later->url.c_str());
        return G_SOURCE_REMOVE;
      },
      new Later{self, view, loads, failingUri}, [](gpointer data) { delete static_cast<Later*>(data); });
  return true;
}

void ViewImpl::moveToNewSessionIfStale() {
  if (!sessionStale) return;
  sessionStale = false;
  // The history goes with the page view; its current page is the one the caller is about to leave.
  WebKitWebViewSessionState* history = webkit_web_view_get_session_state(view);
  g_signal_handlers_disconnect_by_data(view, this);
  webkit_web_view_stop_loading(view);
  // The window holds the old view's only reference.
  gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_object_unref(context);
  makePageView();
  webkit_web_view_restore_session_state(view, history);
  webkit_web_view_session_state_unref(history);
  ++repaints;
}

GtkWebView* GtkWebView::create(WebViewDelegate* delegate, bool mediaNeedsUserAction,
                               const std::string& documentEndScript) {
  if (!delegate || !openDisplay()) return nullptr;
  auto* out = new GtkWebView(delegate);
  ViewImpl& impl = *out->impl_;
  impl.mediaNeedsUserAction = mediaNeedsUserAction;
  impl.scripts = webkit_user_content_manager_new();
  if (!documentEndScript.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(documentEndScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(impl.scripts, script);
    webkit_user_script_unref(script);
  }
  impl.window = gtk_offscreen_window_new();
  // The window's damage tells the page looks different now.
  g_signal_connect(impl.window, "damage-event", G_CALLBACK(ViewImpl::onDamage), &impl);
  impl.makePageView();
  return out;
}

GtkWebView::~GtkWebView() {
  if (impl_->window) g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
  if (impl_->view) {
    g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
    webkit_web_view_stop_loading(impl_->view);
  }
  for (auto& [host, certificate] : impl_->refusedCertificates) g_object_unref(certificate);
  for (auto& [host, certificate] : impl_->allowed) g_object_unref(certificate);
  // The window holds the view's only reference; the view holds the session until its end.
  if (impl_->window) gtk_widget_destroy(impl_->window);
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->scripts) g_object_unref(impl_->scripts);
}

void GtkWebView::loadUrl(const std::string& url) {
  impl_->startLoad();
  webkit_web_view_load_uri(impl_->view, url.c_str());
}

void GtkWebView::loadData(const std::string& data, const std::string& mimeType, const std::string& baseUrl) {
  const bool html = g_ascii_strcasecmp(mimeType.c_str(), "application/xhtml+xml") != 0;
  const std::string served = html ? std::string() : servedUrlOf(baseUrl);
  if (html || !served.empty()) {
    // A page of its own in the history, under the base URL. The library decides no navigation for an HTML page
    // given as text, nor for one it serves before its load starts: it is decided here as every other is, before
    // anything of it starts.
    NavigationAction action;
    action.url = baseUrl;
    std::weak_ptr<ViewImpl*> alive = impl_->self;
    const bool allow = impl_->delegate->decideNavigation(action);
    if (!allow || alive.expired()) return;
  }
  impl_->startLoad();
  if (html) {
    // The text of any type but XHTML is shown as HTML.
    webkit_web_view_load_alternate_html(impl_->view, data.c_str(), baseUrl.c_str(), baseUrl.c_str());
  } else if (!served.empty()) {
    // XHTML keeps its type: the view serves its bytes under the base URL's served form.
    impl_->servedPages[served] = {data, mimeType};
    impl_->decidedUrl = served;
    webkit_web_view_load_uri(impl_->view, served.c_str());
  } else {
    // A base URL of no http URL has no served form, and its page no history item.
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    webkit_web_view_load_bytes(impl_->view, bytes, mimeType.c_str(), "utf-8", baseUrl.c_str());
    g_bytes_unref(bytes);
  }
}

void GtkWebView::reload() {
  impl_->startLoad();
  webkit_web_view_reload(impl_->view);
}
void GtkWebView::stop() {
  impl_->stopped = true;
  impl_->restarting = false;
  webkit_web_view_stop_loading(impl_->view);
}
void GtkWebView::goBack() {
  impl_->startLoad();
  webkit_web_view_go_back(impl_->view);
}
void GtkWebView::goForward() {
  impl_->startLoad();
  webkit_web_view_go_forward(impl_->view);
}
bool GtkWebView::canGoBack() const { return webkit_web_view_can_go_back(impl_->view); }
bool GtkWebView::canGoForward() const { return webkit_web_view_can_go_forward(impl_->view); }
namespace {
std::string itemUrl(WebKitBackForwardListItem* item) {
  return pageUrlOf(item ? webkit_back_forward_list_item_get_uri(item) : nullptr);
}
}  // namespace

std::string GtkWebView::backUrl() const {
  return itemUrl(webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(impl_->view)));
}

std::string GtkWebView::forwardUrl() const {
  return itemUrl(webkit_back_forward_list_get_forward_item(webkit_web_view_get_back_forward_list(impl_->view)));
}

bool GtkWebView::isLoading() const { return !impl_->ended && webkit_web_view_is_loading(impl_->view); }

std::string GtkWebView::url() const { return pageUrlOf(webkit_web_view_get_uri(impl_->view)); }

std::string GtkWebView::title() const {
  const char* title = webkit_web_view_get_title(impl_->view);
  return title && *title ? title : impl_->finishedTitle;
}

void GtkWebView::evaluateScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkWebView::runSoon(std::function<void()> work) {
  struct Later {
    std::weak_ptr<ViewImpl*> impl;
    std::function<void()> work;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        if (later->impl.lock()) later->work();
        return G_SOURCE_REMOVE;
      },
      new Later{impl_->self, std::move(work)}, [](gpointer data) { delete static_cast<Later*>(data); });
}

void GtkWebView::trustHost(const std::string& host) {
  auto it = impl_->refusedCertificates.find(host);
  if (it == impl_->refusedCertificates.end()) return;
  GTlsCertificate*& kept = impl_->allowed[host];
  if (kept && g_tls_certificate_is_same(kept, it->second)) return;
  if (kept) g_object_unref(kept);
  kept = G_TLS_CERTIFICATE(g_object_ref(it->second));
  impl_->sessionStale = true;
}

void GtkWebView::forgetTrustedHosts() {
  if (impl_->allowed.empty()) return;
  for (auto& [host, certificate] : impl_->allowed) g_object_unref(certificate);
  impl_->allowed.clear();
  impl_->sessionStale = true;
}

struct ProbeState {
  ServerProbeDelegate* delegate = nullptr;  // null once cancelled or answered
  std::weak_ptr<ViewImpl*> view;              // whose trusted certificates the default handling accepts
  std::string url;
  std::string host;
  SoupSession* session = nullptr;
  SoupMessage* message = nullptr;
  GCancellable* cancellable = nullptr;
  std::string pem;
  std::string sha256;
  std::string trouble;
  bool asked = false;  // the certificate's trouble was decided on

  ~ProbeState() {
    if (message) g_object_unref(message);
    if (session) g_object_unref(session);
    if (cancellable) g_object_unref(cancellable);
  }

  void read(GTlsCertificate* certificate) {
    if (!certificate || !pem.empty()) return;
    gchar* text = nullptr;
    GByteArray* der = nullptr;
    g_object_get(certificate, "certificate-pem", &text, "certificate", &der, nullptr);
    if (text) pem = text;
    g_free(text);
    if (der) {
      gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len);
      sha256 = sum ? sum : "";
      g_free(sum);
      g_byte_array_unref(der);
    }
  }

  // Whether the certificate is taken despite `flags`.
  bool accept(GTlsCertificate* certificate, GTlsCertificateFlags flags) {
    asked = true;
    read(certificate);
    trouble = troubleOf(flags);
    if (!delegate || delegate->probeCanAuthenticate(host)) return false;
    // The default handling: what the user chose to trust for the host in this view.
    std::shared_ptr<ViewImpl*> shown = view.lock();
    if (!shown) return false;
    auto it = (*shown)->allowed.find(host);
    return it != (*shown)->allowed.end() && g_tls_certificate_is_same(it->second, certificate);
  }

  static gboolean onAcceptCertificate(SoupMessage*, GTlsCertificate* certificate, GTlsCertificateFlags flags,
                                      gpointer data) {
    return static_cast<ProbeState*>(data)->accept(certificate, flags);
  }

  static void onSent(GObject* session, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<ProbeState>> held(static_cast<std::shared_ptr<ProbeState>*>(data));
    ProbeState& self = **held;
    GError* error = nullptr;
    GInputStream* body = soup_session_send_finish(SOUP_SESSION(session), result, &error);
    GTlsCertificate* certificate = soup_message_get_tls_peer_certificate(self.message);
    self.read(certificate);
    const GTlsCertificateFlags flags = soup_message_get_tls_peer_certificate_errors(self.message);
    // A connection that resumed an earlier session of the server's skips the question, though its
    // certificate's trouble is known: it is decided on here, before anything of the answer counts.
    bool refused = false;
    if (body && flags != 0 && !self.asked && self.delegate) refused = !self.accept(certificate, flags);
    ServerProbeDelegate* delegate = self.delegate;
    self.delegate = nullptr;
    if (refused) {
      g_input_stream_close(body, nullptr, nullptr);
      g_object_unref(body);
      body = nullptr;
      if (delegate) delegate->probeFailed(untrustedError(self.host, self.url, flags));
    } else if (body) {
      // The status line and headers are all the probe wanted; the body is not read.
      g_input_stream_close(body, nullptr, nullptr);
      g_object_unref(body);
      if (delegate) delegate->probeReceivedResponse();
    } else if (delegate && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      delegate->probeFailed(deviceError(error, self.url.c_str()));
    }
    if (error) g_error_free(error);
    // Its connection goes now, not when the session ends: a server that serves one connection at a time
    // would wait on it.
    soup_session_abort(self.session);
  }
};

void GtkServerProbe::cancel() {
  if (!state_->delegate) return;
  state_->delegate = nullptr;
  g_cancellable_cancel(state_->cancellable);
}

bool GtkServerProbe::running() const { return state_->delegate != nullptr; }
std::string GtkServerProbe::certificatePem() const { return state_->pem; }
std::string GtkServerProbe::certificateSha256() const { return state_->sha256; }
std::string GtkServerProbe::certificateTrouble() const { return state_->trouble; }

ServerProbeBackend* GtkWebView::probeServer(const std::string& url, ServerProbeDelegate* delegate) {
  if (!delegate) return nullptr;
  auto state = std::make_shared<ProbeState>();
  state->url = url;
  state->host = hostOf(url.c_str());
  if (state->host.empty()) return nullptr;
  state->message = soup_message_new("GET", url.c_str());
  if (!state->message) return nullptr;
  state->delegate = delegate;
  state->view = impl_->self;
  // A session of its own: nothing of the page's connections, cookies or trust.
  state->session = soup_session_new();
  state->cancellable = g_cancellable_new();
  g_signal_connect(state->message, "accept-certificate", G_CALLBACK(ProbeState::onAcceptCertificate),
                   state.get());
  soup_session_send_async(state->session, state->message, G_PRIORITY_DEFAULT, state->cancellable,
                          ProbeState::onSent, new std::shared_ptr<ProbeState>(state));
  return new GtkServerProbe(state);
}

uint64_t GtkWebView::repaints() const { return impl_->repaints; }

namespace {
GdkDevice* pointerDevice() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}
GdkDevice* keyboardDevice() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return seat ? gdk_seat_get_keyboard(seat) : nullptr;
}
}  // namespace

void GtkWebView::sendPointer(int32_t phase, double x, double y) {
  GtkWidget* widget = GTK_WIDGET(impl_->view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || width_ == 0 || height_ == 0) return;
  const GdkEventType type = phase == 0 ? GDK_BUTTON_PRESS : phase == 2 ? GDK_BUTTON_RELEASE : GDK_MOTION_NOTIFY;
  GdkEvent* event = gdk_event_new(type);
  event->any.window = GDK_WINDOW(g_object_ref(window));
  event->any.send_event = TRUE;
  if (type == GDK_MOTION_NOTIFY) {
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = x, event->motion.y = y;
    event->motion.x_root = x, event->motion.y_root = y;
    event->motion.state = GDK_BUTTON1_MASK;
  } else {
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x, event->button.y = y;
    event->button.x_root = x, event->button.y_root = y;
    event->button.button = 1;
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
  }
  if (GdkDevice* device = pointerDevice()) gdk_event_set_device(event, device);
  if (phase == 0) gtk_widget_grab_focus(widget);
  gtk_widget_event(widget, event);
  gdk_event_free(event);
  ++impl_->repaints;
}

void GtkWebView::sendKey(bool down, uint32_t keyval, const std::string& text) {
  GtkWidget* widget = GTK_WIDGET(impl_->view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || keyval == 0) return;
  if (!gtk_widget_has_focus(widget)) gtk_widget_grab_focus(widget);
  GdkEvent* event = gdk_event_new(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->any.window = GDK_WINDOW(g_object_ref(window));
  event->any.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.string = g_strdup(text.c_str());
  event->key.length = gint(text.size());
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = guint16(keys[0].keycode);
    event->key.group = guint8(keys[0].group);
  }
  g_free(keys);
  if (GdkDevice* device = keyboardDevice()) gdk_event_set_device(event, device);
  gtk_widget_event(widget, event);
  gdk_event_free(event);
  ++impl_->repaints;
}

uint32_t keyvalOf(int32_t hidUsage, const std::string& text) {
  switch (hidUsage) {
    case 40: return GDK_KEY_Return;
    case 41: return GDK_KEY_Escape;
    case 42: return GDK_KEY_BackSpace;
    case 43: return GDK_KEY_Tab;
    case 76: return GDK_KEY_Delete;
    case 79: return GDK_KEY_Right;
    case 80: return GDK_KEY_Left;
    case 81: return GDK_KEY_Down;
    case 82: return GDK_KEY_Up;
    default: break;
  }
  if (!text.empty()) {
    const gunichar c = g_utf8_get_char_validated(text.c_str(), gssize(text.size()));
    if (c != gunichar(-1) && c != gunichar(-2) && c >= 0x20) return gdk_unicode_to_keyval(c);
  }
  if (hidUsage >= 4 && hidUsage <= 29) return GDK_KEY_a + uint32_t(hidUsage - 4);
  if (hidUsage >= 30 && hidUsage <= 38) return GDK_KEY_1 + uint32_t(hidUsage - 30);
  if (hidUsage == 39) return GDK_KEY_0;
  if (hidUsage == 44) return GDK_KEY_space;
  return 0;
}

void GtkWebView::setSize(int32_t width, int32_t height) {
  ++impl_->repaints;
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  if (width_ == 0 || height_ == 0) {
    gtk_widget_hide(impl_->window);
    return;
  }
  gtk_widget_set_size_request(GTK_WIDGET(impl_->view), width_, height_);
  gtk_window_resize(GTK_WINDOW(impl_->window), width_, height_);
  gtk_widget_show_all(impl_->window);
}

bool GtkWebView::snapshot(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  if (!pixels || width <= 0 || height <= 0 || width_ == 0 || height_ == 0) return false;
  struct Pending {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } pending;
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        p->done = true;
      },
      &pending);
  // The callback writes into `pending`: wait for it whatever the outcome.
  while (!pending.done) g_main_context_iteration(nullptr, TRUE);
  if (!pending.surface) return false;
  cairo_surface_t* target =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width,
                                          height, stride);
  cairo_t* cr = cairo_create(target);
  const double sw = cairo_image_surface_get_width(pending.surface);
  const double sh = cairo_image_surface_get_height(pending.surface);
  if (sw > 0 && sh > 0) cairo_scale(cr, width / sw, height / sh);
  cairo_set_source_surface(cr, pending.surface, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  cairo_surface_destroy(pending.surface);
  return true;
}

WebViewBackend* createView(WebViewDelegate* delegate, bool mediaNeedsUserAction, const std::string& documentEndScript) {
  return GtkWebView::create(delegate, mediaNeedsUserAction, documentEndScript);
}

constexpr WebKitModuleApi kApi = {sizeof(WebKitModuleApi), openDisplay, pumpDue, pumpUntil, keyvalOf, createView};

}  // namespace
}  // namespace qz::webkit

extern "C" [[gnu::visibility("default")]] const qz::webkit::WebKitModuleApi* qz_platform_webkit_module() {
  return &qz::webkit::kApi;
}
