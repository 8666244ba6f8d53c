/* A stand-in for WebView2Loader.dll, written against the SDK's own header, for the tests of
 * the host's wiring under Wine (where WebView2 itself cannot run). It implements the two
 * loader functions the program uses and hands out test doubles of the environment, the
 * controller and the webview. Once the program navigates, it plays the page and the engine on
 * the window's thread: asset requests, commands through the bridge endpoint, navigations, a new
 * window, a drop, the context menu of editable and other text, drafts kept around the session's
 * end, F11 pressed three times, and finally the window's close button. Everything the program does to the
 * doubles is written, one line each, to the file named by VELINOR_STAND_IN_LOG.
 *   VELINOR_STAND_IN_MODE=fail-environment   the environment cannot be created
 *   VELINOR_STAND_IN_DROP=<path>|<path>      the files of the drop
 * C, so that each double is a table of functions where every slot the program must not use
 * answers E_NOTIMPL. */
#define COBJMACROS
#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "WebView2.h"

/* ---- the log ---------------------------------------------------------------------------- */

static void log_line(const char* format, ...) {
  /* The stream is opened once, on the first call that finds VELINOR_STAND_IN_LOG, and stays open
     for the life of the process; while the variable is unset or the file cannot be opened, each
     call returns without writing. */
  static FILE* log;
  if (log == NULL) {
    const wchar_t* path = _wgetenv(L"VELINOR_STAND_IN_LOG");
    if (path == NULL) return;
    /* Append mode, so lines from several runs or several loads of this library build up in one
       file instead of replacing each other; binary, so the '\n' below is written as is. */
    log = _wfopen(path, L"ab");
    if (log == NULL) return;
  }
  va_list args;
  va_start(args, format);
  vfprintf(log, format, args);
  va_end(args);
  /* The caller's format carries no line break: each call of log_line writes exactly one line. */
  fputc('\n', log);
  /* Flushed on every line, so the log is complete even when the process ends right after a line,
     as it may once the window closes. */
  fflush(log);
}

/* UTF-8 of a wide text; the caller frees it. */
static char* utf8(const wchar_t* text) {
  /* A NULL text is written as empty, e.g. a user data folder the program did not give. */
  if (text == NULL) text = L"";
  /* With -1 as the length the count includes the terminating NUL, so the buffer below is exactly
     large enough and the result is always terminated. */
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char* out = malloc((size_t)length);
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out, length, NULL, NULL);
  return out;
}

/* Strings handed out through LPWSTR out-parameters of the WebView2 interfaces are freed by the
   caller with CoTaskMemFree, so they come from CoTaskMemAlloc; the copy includes the NUL. */
static LPWSTR co_string(const wchar_t* text) {
  const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  LPWSTR copy = CoTaskMemAlloc(bytes);
  memcpy(copy, text, bytes);
  return copy;
}

/* The reverse of utf8, used for the paths of VELINOR_STAND_IN_DROP; the text must not be NULL, and
   the caller frees the result. */
static wchar_t* wide(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
  wchar_t* out = malloc((size_t)length * sizeof(wchar_t));
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out, length);
  return out;
}

/* ---- doubles ------------------------------------------------------------------------------
 * One shape for every double: its table first, then the interfaces it answers to. Doubles
 * live until the process ends (AddRef and Release count nothing). */

typedef void (*Slot)(void);
/* Put in every slot a double does not fill, so a call the program must not make returns E_NOTIMPL
   instead of calling through a null slot. */
static HRESULT STDMETHODCALLTYPE not_implemented(void) { return E_NOTIMPL; }

/* The fields after iid_count are shared by all kinds of double, each kind using the few it needs;
   calloc in new_double leaves the unused ones zero or NULL. */
typedef struct Double {
  /* First field, so a Double* can be passed wherever an interface pointer is expected: a COM
     caller reads the table through the object's first pointer. */
  void* vtable;
  /* The interfaces QueryInterface answers besides IUnknown; new_settings uses the most of the
     eight places, six. */
  const IID* iids[8];
  int iid_count;
  /* what some doubles hold */
  wchar_t* text;   /* request: address; file: path */
  wchar_t* text2;  /* request: method; message: source */
  wchar_t* text3;  /* message: the message */
  IStream* stream; /* request: body */
  /* A linked double: the request of a resource event, the event args of a deferral, the object
     collection of a message, or the item collection of a menu event. */
  struct Double* other;
  /* The drop keeps at most four files here, a menu at most twelve items (menu_insert refuses a
     thirteenth), and a menu event keeps its target in items[0]. */
  struct Double* items[12];
  int item_count;
  BOOL flag;       /* navigation: cancelled; new window: handled */
  /* What the program put with put_Response; NULL when it put nothing, which log_answer writes as
     no-answer. */
  ICoreWebView2WebResourceResponse* response;
  int step;        /* a command's place in the scenario; menu item: its kind */
  void* handler;   /* menu item: what runs when it is chosen */
} Double;

/* Answers with the same object for IUnknown and for every IID in iids, which works because a
   double has one table and each listed interface's table is a prefix of it; no reference is added,
   since counts are not kept. */
static HRESULT STDMETHODCALLTYPE double_query(void* self, REFIID riid, void** out) {
  Double* d = self;
  if (IsEqualIID(riid, &IID_IUnknown)) {
    *out = self;
    return S_OK;
  }
  for (int i = 0; i < d->iid_count; ++i) {
    if (IsEqualIID(riid, d->iids[i])) {
      *out = self;
      return S_OK;
    }
  }
  *out = NULL;
  /* The out pointer is cleared on failure, so the program can ask for a newer interface
     (Settings6, Environment9, ICoreWebView2_16) and fall back when it gets E_NOINTERFACE. */
  return E_NOINTERFACE;
}
/* Used for both AddRef and Release: it always returns 1 and Release never frees, so every double
   lives until the process ends. */
static ULONG STDMETHODCALLTYPE double_count(void* self) { (void)self; return 1; }

/* A table of `size` bytes whose every slot answers E_NOTIMPL, with IUnknown's three filled. */
static void* new_table(size_t size) {
  /* The size is that of the newest interface version a double serves, so every slot of that
     version and of its base versions exists; e.g. a table of 20 pointers gets 20 slots. */
  Slot* slots = malloc(size);
  for (size_t i = 0; i < size / sizeof(Slot); ++i) slots[i] = (Slot)not_implemented;
  /* Slots 0 to 2 are QueryInterface, AddRef and Release in every COM table; the caller then
     overwrites by name the slots it implements. */
  slots[0] = (Slot)double_query;
  slots[1] = (Slot)double_count;
  slots[2] = (Slot)double_count;
  return slots;
}

/* The iid may be NULL; further interfaces are appended to iids by the caller. */
static Double* new_double(void* table, const IID* iid) {
  Double* d = calloc(1, sizeof(Double));
  d->vtable = table;
  if (iid != NULL) d->iids[d->iid_count++] = iid;
  return d;
}

/* ---- running later on the window's thread ------------------------------------------------- */

typedef void (*Later)(void* data);
/* Pending jobs; a slot is free while its run is NULL, and id is the thread timer that will run it. */
static struct { UINT_PTR id; Later run; void* data; } later_jobs[64];

/* Timers set without a window are delivered as WM_TIMER through the thread's message loop, so a
   job runs only while the program pumps messages on the thread that called later. */
static void CALLBACK run_later(HWND window, UINT message, UINT_PTR id, DWORD time) {
  (void)window; (void)message; (void)time;
  /* Killed first so the timer fires once; left alive it would fire again every few milliseconds. */
  KillTimer(NULL, id);
  for (int i = 0; i < 64; ++i) {
    if (later_jobs[i].id == id && later_jobs[i].run != NULL) {
      Later run = later_jobs[i].run;
      /* Cleared before the call, so the job can schedule the next one, as next_step does, and that
         one may take this same slot. */
      later_jobs[i].run = NULL;
      run(later_jobs[i].data);
      return;
    }
  }
}

/* As the engine does: completions and events come from the window's message loop, never from
 * inside the call that started them. */
static void later(Later run, void* data) {
  /* Up to 64 jobs may wait at once; the first free slot is taken. */
  for (int i = 0; i < 64; ++i) {
    if (later_jobs[i].run == NULL) {
      later_jobs[i].run = run;
      later_jobs[i].data = data;
      /* An elapse of 0 is raised to the system's minimum, so the job runs on a later pass of the
         message loop, after the current call has returned. */
      later_jobs[i].id = SetTimer(NULL, 0, 0, run_later);
      return;
    }
  }
}

/* ---- state of the play -------------------------------------------------------------------- */

static HWND parent_window;
/* The doubles are built once by build_doubles when the environment is created and are reached from
   every event raised below. */
static Double* environment;
static Double* controller;
static Double* webview;
static Double* settings;
/* Each handler slot holds the last handler the program registered for that event; a NULL one means
   the program never registered it. */
static ICoreWebView2WebResourceRequestedEventHandler* resource_handler;
static ICoreWebView2NavigationStartingEventHandler* navigation_handler;
static ICoreWebView2NewWindowRequestedEventHandler* new_window_handler;
static ICoreWebView2WebMessageReceivedEventHandler* message_handler;
static ICoreWebView2AcceleratorKeyPressedEventHandler* key_handler;
static ICoreWebView2ContextMenuRequestedEventHandler* menu_handler;
static ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controller_handler;
static ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_handler;
/* Declared here because deferral_complete, defined above next_step, schedules it. */
static void next_step(void);

/* ---- the settings ------------------------------------------------------------------------- */

#define SETTING(name)                                                                      \
  static HRESULT STDMETHODCALLTYPE put_##name(void* self, BOOL value) {                     \
    (void)self;                                                                             \
    log_line("setting " #name " %d", value ? 1 : 0);                                        \
    return S_OK;                                                                            \
  }
/* Each setting the program puts writes a line such as "setting IsScriptEnabled 0"; a setting not
   listed here answers E_NOTIMPL. */
SETTING(IsScriptEnabled)
SETTING(IsWebMessageEnabled)
SETTING(AreDefaultScriptDialogsEnabled)
SETTING(IsStatusBarEnabled)
SETTING(AreDevToolsEnabled)
SETTING(AreDefaultContextMenusEnabled)
SETTING(AreHostObjectsAllowed)
SETTING(IsZoomControlEnabled)
SETTING(IsBuiltInErrorPageEnabled)
SETTING(AreBrowserAcceleratorKeysEnabled)
SETTING(IsPasswordAutosaveEnabled)
SETTING(IsGeneralAutofillEnabled)
SETTING(IsPinchZoomEnabled)
SETTING(IsSwipeNavigationEnabled)

static Double* new_settings(void) {
  /* Sized to the Settings6 table, which holds the slots of Settings through Settings6 in order, so
     one object serves all six versions. */
  ICoreWebView2Settings6Vtbl* t = new_table(sizeof *t);
  t->put_IsScriptEnabled = (void*)put_IsScriptEnabled;
  t->put_IsWebMessageEnabled = (void*)put_IsWebMessageEnabled;
  t->put_AreDefaultScriptDialogsEnabled = (void*)put_AreDefaultScriptDialogsEnabled;
  t->put_IsStatusBarEnabled = (void*)put_IsStatusBarEnabled;
  t->put_AreDevToolsEnabled = (void*)put_AreDevToolsEnabled;
  t->put_AreDefaultContextMenusEnabled = (void*)put_AreDefaultContextMenusEnabled;
  t->put_AreHostObjectsAllowed = (void*)put_AreHostObjectsAllowed;
  t->put_IsZoomControlEnabled = (void*)put_IsZoomControlEnabled;
  t->put_IsBuiltInErrorPageEnabled = (void*)put_IsBuiltInErrorPageEnabled;
  t->put_AreBrowserAcceleratorKeysEnabled = (void*)put_AreBrowserAcceleratorKeysEnabled;
  t->put_IsPasswordAutosaveEnabled = (void*)put_IsPasswordAutosaveEnabled;
  t->put_IsGeneralAutofillEnabled = (void*)put_IsGeneralAutofillEnabled;
  t->put_IsPinchZoomEnabled = (void*)put_IsPinchZoomEnabled;
  t->put_IsSwipeNavigationEnabled = (void*)put_IsSwipeNavigationEnabled;
  /* The program may query any of the six versions; all of them lead to this same object and table. */
  Double* d = new_double(t, &IID_ICoreWebView2Settings);
  d->iids[d->iid_count++] = &IID_ICoreWebView2Settings2;
  d->iids[d->iid_count++] = &IID_ICoreWebView2Settings3;
  d->iids[d->iid_count++] = &IID_ICoreWebView2Settings4;
  d->iids[d->iid_count++] = &IID_ICoreWebView2Settings5;
  d->iids[d->iid_count++] = &IID_ICoreWebView2Settings6;
  return d;
}

/* ---- resource requests -------------------------------------------------------------------- */

static HRESULT STDMETHODCALLTYPE request_uri(void* self, LPWSTR* uri) {
  *uri = co_string(((Double*)self)->text);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE request_method(void* self, LPWSTR* method) {
  *method = co_string(((Double*)self)->text2);
  return S_OK;
}
/* The body stream is shared, not copied: the caller gets its own reference and releases it; a GET
   has no stream and gets NULL with S_OK. */
static HRESULT STDMETHODCALLTYPE request_content(void* self, IStream** content) {
  Double* d = self;
  *content = d->stream;
  if (d->stream != NULL) IStream_AddRef(d->stream);
  return S_OK;
}

/* Handed out without AddRef, which does not matter here because counts are not kept. */
static HRESULT STDMETHODCALLTYPE args_request(void* self, ICoreWebView2WebResourceRequest** out) {
  *out = (ICoreWebView2WebResourceRequest*)((Double*)self)->other;
  return S_OK;
}
/* Only the last response put is kept; log_answer reads it as the Response made by
   environment_create_response. */
static HRESULT STDMETHODCALLTYPE args_put_response(void* self,
                                                   ICoreWebView2WebResourceResponse* response) {
  ((Double*)self)->response = response;
  return S_OK;
}
/* Every request reports the fetch context, whatever its method or address. */
static HRESULT STDMETHODCALLTYPE args_context(void* self,
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  (void)self;
  *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
  return S_OK;
}

/* The response the program built, as one line: status, headers (one line), body. */
typedef struct Response {
  /* First field, so a Response can be handed to the program as an
     ICoreWebView2WebResourceResponse; that table answers E_NOTIMPL beyond IUnknown. */
  void* vtable;
  int status;
  char* reason;
  char* headers;
  char* body;
  /* The body's size in bytes; body holds one more zeroed byte after them. */
  ULONG length;
} Response;

/* Reads args->response as a Response, which holds when the program built its answer with this
   environment's CreateWebResourceResponse. */
static void log_answer(const char* label, Double* args) {
  Response* r = (Response*)args->response;
  if (r == NULL) {
    log_line("%s no-answer", label);
    return;
  }
  /* one line each: header lines joined by "|", the body's line breaks written as "\n" */
  char* headers = malloc(strlen(r->headers) + 1);
  char* h = headers;
  for (const char* c = r->headers; *c != '\0'; ++c) {
    if (*c == '\r') continue;
    *h++ = *c == '\n' ? '|' : *c;
  }
  *h = '\0';
  /* Twice the length plus one, because each '\n' grows to two characters: the 3-byte body a,
     newline, b is written as the 4 characters a\nb. */
  char* body = malloc(2 * (size_t)r->length + 1);
  char* b = body;
  for (ULONG i = 0; i < r->length; ++i) {
    if (r->body[i] == '\n') {
      *b++ = '\\';
      *b++ = 'n';
    } else {
      *b++ = r->body[i];
    }
  }
  *b = '\0';
  /* The reason phrase is kept in the Response but not written. */
  log_line("%s %d %s %s", label, r->status, headers, body);
  free(headers);
  free(body);
}

/* Runs when the program completes a deferred command; the answer's line and the next step wait for
   this, because next_step skipped both once the deferral was taken. */
static HRESULT STDMETHODCALLTYPE deferral_complete(void* self) {
  Double* args = ((Double*)self)->other;
  char label[32];
  /* e.g. step 3 gives "command-3", the same label next_step writes for a command answered at once. */
  snprintf(label, sizeof label, "command-%d", args->step);
  log_answer(label, args);
  later((Later)next_step, NULL);
  return S_OK;
}

/* A new deferral on each call, linked back to the event args; setting the args' flag is how
   next_step knows not to write the answer itself. */
static HRESULT STDMETHODCALLTYPE args_deferral(void* self, ICoreWebView2Deferral** out) {
  ICoreWebView2DeferralVtbl* t = new_table(sizeof *t);
  t->Complete = (void*)deferral_complete;
  Double* deferral = new_double(t, &IID_ICoreWebView2Deferral);
  deferral->other = self;
  ((Double*)self)->flag = TRUE;
  *out = (ICoreWebView2Deferral*)deferral;
  return S_OK;
}

/* A request of the page: `method` to `uri`, with `body` (or none). */
static Double* request(const wchar_t* method, const wchar_t* uri, const char* body) {
  /* Builds the request and its event args, then raises WebResourceRequested synchronously; the
     returned args show what the program did: a response put, or a flag set when it took a
     deferral. */
  ICoreWebView2WebResourceRequestVtbl* rt = new_table(sizeof *rt);
  rt->get_Uri = (void*)request_uri;
  rt->get_Method = (void*)request_method;
  rt->get_Content = (void*)request_content;
  Double* req = new_double(rt, &IID_ICoreWebView2WebResourceRequest);
  req->text = _wcsdup(uri);
  req->text2 = _wcsdup(method);
  /* The memory stream keeps its own copy of the body, without the NUL; a NULL body leaves the
     request without content. */
  if (body != NULL) req->stream = SHCreateMemStream((const BYTE*)body, (UINT)strlen(body));

  ICoreWebView2WebResourceRequestedEventArgsVtbl* at = new_table(sizeof *at);
  at->get_Request = (void*)args_request;
  at->put_Response = (void*)args_put_response;
  at->GetDeferral = (void*)args_deferral;
  at->get_ResourceContext = (void*)args_context;
  Double* args = new_double(at, &IID_ICoreWebView2WebResourceRequestedEventArgs);
  args->other = req;
  /* resource_handler must already be registered; play runs only after Navigate, by which time the
     program has added its handlers. */
  ICoreWebView2WebResourceRequestedEventHandler_Invoke(
      resource_handler, (ICoreWebView2*)webview, (ICoreWebView2WebResourceRequestedEventArgs*)args);
  return args;
}

static HRESULT STDMETHODCALLTYPE environment_create_response(
    void* self, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
    ICoreWebView2WebResourceResponse** out) {
  (void)self;
  /* The body is copied out of the stream now, so the program may release its stream as soon as
     this returns. */
  Response* r = calloc(1, sizeof(Response));
  r->vtable = new_table(sizeof(ICoreWebView2WebResourceResponseVtbl));
  r->status = status;
  r->reason = utf8(reason);
  r->headers = utf8(headers);
  STATSTG stat;
  /* Only the size is needed; STATFLAG_NONAME keeps Stat from allocating a name. */
  IStream_Stat(content, &stat, STATFLAG_NONAME);
  r->length = (ULONG)stat.cbSize.QuadPart;
  /* One byte more than the body, zeroed, so the copy is always terminated. */
  r->body = calloc(r->length + 1, 1);
  LARGE_INTEGER start = {0};
  /* Rewound first, because the stream may be left positioned after the bytes written into it. */
  IStream_Seek(content, start, STREAM_SEEK_SET, NULL);
  ULONG read = 0;
  IStream_Read(content, r->body, r->length, &read);
  *out = (ICoreWebView2WebResourceResponse*)r;
  return S_OK;
}

/* ---- navigation, new windows, messages ---------------------------------------------------- */

static HRESULT STDMETHODCALLTYPE navigation_uri(void* self, LPWSTR* uri) {
  *uri = co_string(((Double*)self)->text);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE navigation_cancel(void* self, BOOL cancel) {
  ((Double*)self)->flag = cancel;
  return S_OK;
}

/* Raises NavigationStarting and writes afterwards whether the handler cancelled it; a handler that
   never calls put_Cancel leaves cancelled=0. */
static void navigate_to(const wchar_t* uri) {
  ICoreWebView2NavigationStartingEventArgsVtbl* t = new_table(sizeof *t);
  t->get_Uri = (void*)navigation_uri;
  t->put_Cancel = (void*)navigation_cancel;
  Double* args = new_double(t, &IID_ICoreWebView2NavigationStartingEventArgs);
  args->text = _wcsdup(uri);
  /* navigation_handler must be registered before play reaches here. */
  ICoreWebView2NavigationStartingEventHandler_Invoke(
      navigation_handler, (ICoreWebView2*)webview, (ICoreWebView2NavigationStartingEventArgs*)args);
  char* shown = utf8(uri);
  log_line("navigation %s cancelled=%d", shown, args->flag ? 1 : 0);
  free(shown);
}

/* The popup counts as handled only if the program called put_Handled with TRUE; otherwise flag
   stays FALSE from calloc. */
static HRESULT STDMETHODCALLTYPE new_window_handled(void* self, BOOL handled) {
  ((Double*)self)->flag = handled;
  return S_OK;
}
/* Every new window request asks for the same foreign address. */
static HRESULT STDMETHODCALLTYPE new_window_uri(void* self, LPWSTR* uri) {
  (void)self;
  *uri = co_string(L"https://example.com/popup");
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE file_path(void* self, LPWSTR* path) {
  *path = co_string(((Double*)self)->text);
  return S_OK;
}
/* Shared by the drop's object collection and the menu's item collection, which both keep their
   doubles in items. */
static HRESULT STDMETHODCALLTYPE objects_count(void* self, UINT32* count) {
  *count = (UINT32)((Double*)self)->item_count;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE objects_at(void* self, UINT32 index, IUnknown** out) {
  Double* d = self;
  /* An index out of range leaves *out untouched and returns E_INVALIDARG. */
  if (index >= (UINT32)d->item_count) return E_INVALIDARG;
  *out = (IUnknown*)d->items[index];
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE message_source(void* self, LPWSTR* source) {
  *source = co_string(((Double*)self)->text2);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE message_string(void* self, LPWSTR* message) {
  *message = co_string(((Double*)self)->text3);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE message_objects(void* self,
                                                 ICoreWebView2ObjectCollectionView** out) {
  *out = (ICoreWebView2ObjectCollectionView*)((Double*)self)->other;
  return S_OK;
}

/* The page posts a drop of `paths` ("|"-separated) from `source`. */
static void drop(const wchar_t* source, const char* paths) {
  /* The files become File doubles in an object collection; the message itself is a fixed string
     plus the source origin, so the program can only tell its own page from another by Source. */
  ICoreWebView2ObjectCollectionViewVtbl* ct = new_table(sizeof *ct);
  ct->get_Count = (void*)objects_count;
  ct->GetValueAtIndex = (void*)objects_at;
  Double* objects = new_double(ct, &IID_ICoreWebView2ObjectCollectionView);
  /* strtok writes into the text, so it works on a copy; empty fields between bars are skipped, so
     "a||b" gives two files. */
  char* list = _strdup(paths);
  /* At most four files are taken, though items has room for twelve. */
  for (char* path = strtok(list, "|"); path != NULL && objects->item_count < 4;
       path = strtok(NULL, "|")) {
    ICoreWebView2FileVtbl* ft = new_table(sizeof *ft);
    ft->get_Path = (void*)file_path;
    Double* file = new_double(ft, &IID_ICoreWebView2File);
    file->text = wide(path);
    objects->items[objects->item_count++] = file;
  }
  ICoreWebView2WebMessageReceivedEventArgs2Vtbl* mt = new_table(sizeof *mt);
  mt->get_Source = (void*)message_source;
  mt->TryGetWebMessageAsString = (void*)message_string;
  mt->get_AdditionalObjects = (void*)message_objects;
  Double* message = new_double(mt, &IID_ICoreWebView2WebMessageReceivedEventArgs);
  /* The message also answers Args2, where get_AdditionalObjects lives, so the program reaches the
     files only by querying for Args2. */
  message->iids[message->iid_count++] = &IID_ICoreWebView2WebMessageReceivedEventArgs2;
  message->text2 = _wcsdup(source);
  message->text3 = _wcsdup(L"velinor:paths-dropped");
  message->other = objects;
  /* message_handler must be registered; the handler runs synchronously and reads the files before
     this returns. */
  ICoreWebView2WebMessageReceivedEventHandler_Invoke(
      message_handler, (ICoreWebView2*)webview, (ICoreWebView2WebMessageReceivedEventArgs*)message);
}

/* ---- the context menu ------------------------------------------------------------------------ */

static HRESULT STDMETHODCALLTYPE item_name(void* self, LPWSTR* name) {
  *name = co_string(((Double*)self)->text2 != NULL ? ((Double*)self)->text2 : L"");
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE item_label(void* self, LPWSTR* label) {
  *label = co_string(((Double*)self)->text);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE item_kind(void* self, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) {
  *kind = (COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND)((Double*)self)->step;
  return S_OK;
}
/* Keeps only the last handler subscribed for the item; choose finds an item through this field, so
   an item nobody subscribed to cannot be chosen. */
static HRESULT STDMETHODCALLTYPE item_add_selected(void* self,
                                                   ICoreWebView2CustomItemSelectedEventHandler* h,
                                                   EventRegistrationToken* token) {
  ICoreWebView2CustomItemSelectedEventHandler_AddRef(h);
  ((Double*)self)->handler = h;
  token->value = 1;
  return S_OK;
}

/* An item of the menu: the engine's own (`name`) or one the program made (no name). */
static Double* menu_item(const wchar_t* name, const wchar_t* label,
                         COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind) {
  /* An engine item has a name the program can match; one from environment_create_item has none,
     and get_Name then answers the empty string. */
  ICoreWebView2ContextMenuItemVtbl* t = new_table(sizeof *t);
  t->get_Name = (void*)item_name;
  t->get_Label = (void*)item_label;
  t->get_Kind = (void*)item_kind;
  t->add_CustomItemSelected = (void*)item_add_selected;
  Double* item = new_double(t, &IID_ICoreWebView2ContextMenuItem);
  item->text = _wcsdup(label);
  item->text2 = name != NULL ? _wcsdup(name) : NULL;
  /* The kind is kept in step, read back by item_kind and by context_menu's line. */
  item->step = (int)kind;
  return item;
}

/* Reached only through Environment9; the icon is ignored. */
static HRESULT STDMETHODCALLTYPE environment_create_item(void* self, LPCWSTR label, IStream* icon,
                                                         COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                                         ICoreWebView2ContextMenuItem** out) {
  (void)self; (void)icon;
  *out = (ICoreWebView2ContextMenuItem*)menu_item(NULL, label, kind);
  return S_OK;
}

/* Shifts the items after index one place left, e.g. removing index 2 of 9 moves items 3..8 to 2..7
   and leaves a count of 8. */
static HRESULT STDMETHODCALLTYPE menu_remove(void* self, UINT32 index) {
  Double* d = self;
  if (index >= (UINT32)d->item_count) return E_INVALIDARG;
  memmove(&d->items[index], &d->items[index + 1], (size_t)(d->item_count - index - 1) * sizeof(Double*));
  --d->item_count;
  return S_OK;
}
/* An index equal to the count appends; with twelve items there is no room, and E_INVALIDARG comes
   back with the menu unchanged. */
static HRESULT STDMETHODCALLTYPE menu_insert(void* self, UINT32 index, ICoreWebView2ContextMenuItem* item) {
  Double* d = self;
  if (index > (UINT32)d->item_count || d->item_count == 12) return E_INVALIDARG;
  /* Shifts the items from index one place right to open the slot, e.g. inserting at 0 into 9 items
     moves 0..8 to 1..9. */
  memmove(&d->items[index + 1], &d->items[index], (size_t)(d->item_count - index) * sizeof(Double*));
  d->items[index] = (Double*)item;
  ++d->item_count;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE target_editable(void* self, BOOL* editable) {
  *editable = ((Double*)self)->flag;
  return S_OK;
}
/* The target never has a link. */
static HRESULT STDMETHODCALLTYPE target_no_link(void* self, BOOL* has_link) {
  (void)self;
  *has_link = FALSE;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE menu_args_items(void* self, ICoreWebView2ContextMenuItemCollection** out) {
  *out = (ICoreWebView2ContextMenuItemCollection*)((Double*)self)->other;
  return S_OK;
}
/* The target is kept in the args' items[0], because other already holds the item collection. */
static HRESULT STDMETHODCALLTYPE menu_args_target(void* self, ICoreWebView2ContextMenuTarget** out) {
  *out = (ICoreWebView2ContextMenuTarget*)((Double*)self)->items[0];
  return S_OK;
}

/* The user right-clicks text (`editable` or not): the menu the program leaves, one line, each
 * item by its name (the engine's) or its label (the program's), "-" for a separator. */
static Double* context_menu(BOOL editable) {
  /* Without a handler the menu would be shown as the engine made it; that is written and no menu
     is returned, which choose accepts. */
  if (menu_handler == NULL) {
    log_line("context-menu no-handler");
    return NULL;
  }
  ICoreWebView2ContextMenuItemCollectionVtbl* ct = new_table(sizeof *ct);
  /* a list of doubles, like the drop's objects */
  ct->get_Count = (void*)objects_count;
  ct->GetValueAtIndex = (void*)objects_at;
  ct->RemoveValueAtIndex = (void*)menu_remove;
  ct->InsertValueAtIndex = (void*)menu_insert;
  Double* menu = new_double(ct, &IID_ICoreWebView2ContextMenuItemCollection);
  /* Nine entries, the two NULLs becoming separators, so the menu starts with nine of its twelve
     places used. */
  static const wchar_t* const engine_items[] = {L"undo", L"redo", NULL, L"cut", L"copy", L"paste",
                                                NULL, L"selectAll", L"inspectElement"};
  for (size_t i = 0; i < sizeof engine_items / sizeof *engine_items; ++i) {
    /* Engine items get their name as label too; separators are named "separator" with an empty
       label. */
    menu->items[menu->item_count++] =
        engine_items[i] != NULL
            ? menu_item(engine_items[i], engine_items[i], COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND)
            : menu_item(L"separator", L"", COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR);
  }
  ICoreWebView2ContextMenuTargetVtbl* tt = new_table(sizeof *tt);
  tt->get_IsEditable = (void*)target_editable;
  tt->get_HasLinkUri = (void*)target_no_link;
  Double* target = new_double(tt, &IID_ICoreWebView2ContextMenuTarget);
  target->flag = editable;
  ICoreWebView2ContextMenuRequestedEventArgsVtbl* at = new_table(sizeof *at);
  at->get_MenuItems = (void*)menu_args_items;
  at->get_ContextMenuTarget = (void*)menu_args_target;
  Double* args = new_double(at, &IID_ICoreWebView2ContextMenuRequestedEventArgs);
  args->other = menu;
  args->items[0] = target;
  ICoreWebView2ContextMenuRequestedEventHandler_Invoke(
      menu_handler, (ICoreWebView2*)webview, (ICoreWebView2ContextMenuRequestedEventArgs*)args);
  /* The written list is bounded by 512 bytes: the strncat bounds stop at the buffer's end, so a
     long menu is cut short rather than overrunning. */
  char shown[512] = "";
  for (int i = 0; i < menu->item_count; ++i) {
    Double* item = menu->items[i];
    /* Separators as "-", engine items by name, program items by label: an untouched menu starts
       "undo,redo,-,cut". */
    char* text = utf8(item->step == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR ? L"-"
                      : item->text2 != NULL                                  ? item->text2
                                                                             : item->text);
    if (i > 0) strncat(shown, ",", sizeof shown - strlen(shown) - 1);
    strncat(shown, text, sizeof shown - strlen(shown) - 1);
    free(text);
  }
  log_line("context-menu editable=%d items=%s", editable ? 1 : 0, shown);
  return menu;
}

/* The user chooses the item labelled `label` in `menu`. */
static void choose(Double* menu, const wchar_t* label) {
  /* Matches the label exactly, and only on an item the program subscribed to; a NULL menu falls
     straight through to the no-item line. */
  for (int i = 0; menu != NULL && i < menu->item_count; ++i) {
    Double* item = menu->items[i];
    if (wcscmp(item->text, label) == 0 && item->handler != NULL) {
      /* Only the first match runs, and it gets NULL args, so the program's handler must not need
         them. */
      ICoreWebView2CustomItemSelectedEventHandler_Invoke(
          (ICoreWebView2CustomItemSelectedEventHandler*)item->handler,
          (ICoreWebView2ContextMenuItem*)item, NULL);
      return;
    }
  }
  /* A missing label, an item without a handler, or no menu all end in "context-menu no-item
     <label>". */
  char* shown = utf8(label);
  log_line("context-menu no-item %s", shown);
  free(shown);
}

/* ---- the session's end, F11 ------------------------------------------------------------------ */

/* The recovery files in the program's drafts folder. */
static int draft_files(void) {
  /* -1 when LOCALAPPDATA is unset, 0 when no file matches or the folder is absent, otherwise the
     number of .json files. */
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == NULL) return -1;
  wchar_t pattern[MAX_PATH];
  swprintf(pattern, MAX_PATH, L"%ls\\br.local.velinor\\drafts\\*.json", local);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  /* FindFirstFileW has already found one file, so the loop counts it before asking for the next. */
  do ++count; while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

/* Windows asks whether the session may end, then ends it (the process would go right after). */
static void end_session(void) {
  /* Sent, not posted: the program's window procedure answers before this returns, and a nonzero
     answer lets the session end. */
  const LRESULT answer = SendMessageW(parent_window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  log_line("query-end-session answer=%d", answer ? 1 : 0);
  /* TRUE in WPARAM says the session really ends; the draft count right after shows what the
     program wrote before returning from this message. */
  SendMessageW(parent_window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  log_line("drafts-after-end-session %d", draft_files());
}

/* The key event always reads as an F11 key-down with repeat count 1 and the other physical status
   fields zero. */
static HRESULT STDMETHODCALLTYPE key_kind(void* self, COREWEBVIEW2_KEY_EVENT_KIND* kind) {
  (void)self;
  *kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE key_virtual(void* self, UINT* key) {
  (void)self;
  *key = VK_F11;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE key_status(void* self, COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) {
  (void)self;
  memset(status, 0, sizeof *status);
  status->RepeatCount = 1;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE key_handled(void* self, BOOL handled) {
  ((Double*)self)->flag = handled;
  return S_OK;
}

/* The user presses F11 in the page: what the window became. */
static void press_f11(void) {
  ICoreWebView2AcceleratorKeyPressedEventArgsVtbl* t = new_table(sizeof *t);
  t->get_KeyEventKind = (void*)key_kind;
  t->get_VirtualKey = (void*)key_virtual;
  t->get_PhysicalKeyStatus = (void*)key_status;
  t->put_Handled = (void*)key_handled;
  Double* args = new_double(t, &IID_ICoreWebView2AcceleratorKeyPressedEventArgs);
  if (key_handler == NULL) {
    log_line("f11 no-handler");
    return;
  }
  /* Raised on the controller, where the event belongs; the window is measured right after, so
     whatever the handler changes must be done before it returns. */
  ICoreWebView2AcceleratorKeyPressedEventHandler_Invoke(
      key_handler, (ICoreWebView2Controller*)controller,
      (ICoreWebView2AcceleratorKeyPressedEventArgs*)args);
  RECT client, outer;
  GetClientRect(parent_window, &client);
  GetWindowRect(parent_window, &outer);
  MONITORINFO monitor = {sizeof monitor};
  GetMonitorInfoW(MonitorFromWindow(parent_window, MONITOR_DEFAULTTONEAREST), &monitor);
  /* Full screen is read as the outer rectangle equalling the monitor's whole rectangle, taskbar
     included. */
  const BOOL covers = EqualRect(&outer, &monitor.rcMonitor);
  /* WS_CAPTION is two bits, border and dialog frame, so caption is 1 only when both are set. */
  log_line("f11 handled=%d caption=%d covers-monitor=%d client=%ldx%ld", args->flag ? 1 : 0,
           (GetWindowLongW(parent_window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION, covers ? 1 : 0,
           client.right - client.left, client.bottom - client.top);
}

/* ---- the scenario ---------------------------------------------------------------------------- */

static char dropped[2][MAX_PATH * 3];

static void next_step(void) {
  /* The place in the scenario, advanced on each call; after step++ the current case's number is
     step - 1. */
  static int step;
  char body[MAX_PATH * 4];
  Double* args = NULL;
  switch (step++) {
    case 0:
      /* the second file of the drop opens; a path never dropped does not */
      snprintf(body, sizeof body, "{\"path\":\"%s\"}", dropped[1]);
      /* e.g. C:\docs\b.md becomes {"path":"C:/docs/b.md"}; the replacement also keeps the body
         valid JSON, where a lone backslash would start an escape. */
      for (char* c = body; *c != '\0'; ++c) {
        if (*c == '\\') *c = '/';  /* the page may hand "/" back for "\": both separate */
      }
      args = request(L"POST", L"https://velinor.localhost/ipc/open_dropped_path", body);
      break;
    case 1:
      /* The C literal holds two backslashes, which JSON reads as one: the program sees the path
         C:\nunca-arrastado.md, never dropped. */
      args = request(L"POST", L"https://velinor.localhost/ipc/open_dropped_path",
                     "{\"path\":\"C:\\\\nunca-arrastado.md\"}");
      break;
    case 2:
      args = request(L"POST", L"https://velinor.localhost/ipc/print_document", "{}");
      break;
    case 3:
      /* workspaceId as a string here and as a number in case 4. */
      args = request(L"POST", L"https://velinor.localhost/ipc/list_directory", "{\"workspaceId\":\"1\"}");
      break;
    case 4:
      args = request(L"POST", L"https://velinor.localhost/ipc/activate_workspace",
                     "{\"workspaceId\":1}");
      break;
    case 5:
      args = request(L"POST", L"https://velinor.localhost/ipc/keep_draft",
                     "{\"workspaceId\":1,\"path\":\"a.md\",\"revision\":\"r1\","
                     "\"content\":\"# A\\nrascunho da sess\u00e3o\"}");
      break;
    case 6:
      /* written when the session ends, long before the draft's quiet time is over; the next
       * one waits for the window's end */
      end_session();
      /* end_session has already run by the time this draft is sent, and its answer comes through
         the usual check below. */
      args = request(L"POST", L"https://velinor.localhost/ipc/keep_draft",
                     "{\"workspaceId\":1,\"path\":\"b.md\",\"revision\":\"r2\","
                     "\"content\":\"# B\\nrascunho do fechamento\"}");
      break;
    case 7:
      /* full screen, back, and full screen again when the window is closed */
      press_f11();
      press_f11();
      press_f11();
      /* No command in this step, so the next one is scheduled here rather than by the check below. */
      later((Later)next_step, NULL);
      return;
    default:
      /* the user closes the window */
      log_line("close-button");
      /* Posted, so the window procedure gets the close from the message loop after this job
         returns, as it would from the close button. */
      PostMessageW(parent_window, WM_CLOSE, 0, 0);
      return;
  }
  /* Every case that reaches here set args; the step's number goes into the args so a later
     deferral_complete writes the same label. */
  args->step = step - 1;
  /* flag is TRUE when the program took a deferral; then deferral_complete writes the answer and
     moves on instead. */
  if (!args->flag) {  /* answered at once, without a deferral */
    char label[32];
    snprintf(label, sizeof label, "command-%d", args->step);
    log_answer(label, args);
    later((Later)next_step, NULL);
  }
}

/* Runs once for each Navigate, on the message loop; by then every handler it raises must be
   registered. */
static void play(void* unused) {
  (void)unused;
  /* Each of these is written as soon as the handler returns, without waiting for a deferral. */
  log_answer("asset /", request(L"GET", L"https://velinor.localhost/", NULL));
  log_answer("asset /missing.js", request(L"GET", L"https://velinor.localhost/missing.js", NULL));
  log_answer("command unknown", request(L"POST", L"https://velinor.localhost/ipc/nope", "{}"));
  /* A GET to a command address, beside the POSTs the commands use. */
  log_answer("command get", request(L"GET", L"https://velinor.localhost/ipc/read_document", NULL));

  /* The program's own page, a foreign site, the same host on another port, a local file; each line
     shows whether the program cancelled it. */
  navigate_to(L"https://velinor.localhost/index.html");
  navigate_to(L"https://example.com/");
  navigate_to(L"https://velinor.localhost:8443/");
  navigate_to(L"file:///C:/windows/win.ini");

  ICoreWebView2NewWindowRequestedEventArgsVtbl* nt = new_table(sizeof *nt);
  nt->put_Handled = (void*)new_window_handled;
  nt->get_Uri = (void*)new_window_uri;
  Double* popup = new_double(nt, &IID_ICoreWebView2NewWindowRequestedEventArgs);
  /* new_window_handler must be registered; the result is read right after the synchronous call. */
  ICoreWebView2NewWindowRequestedEventHandler_Invoke(
      new_window_handler, (ICoreWebView2*)webview, (ICoreWebView2NewWindowRequestedEventArgs*)popup);
  log_line("new-window handled=%d", popup->flag ? 1 : 0);

  /* a foreign page's message is ignored; the page's own drop is recorded */
  drop(L"https://example.com/", "C:\\estranho.md");
  const char* paths = getenv("VELINOR_STAND_IN_DROP");
  /* Without VELINOR_STAND_IN_DROP no own drop happens and dropped stays empty. */
  if (paths != NULL) {
    const char* bar = strchr(paths, '|');
    /* Only a value with a bar fills dropped: "C:\a.md|C:\b.md" gives C:\a.md and C:\b.md; with
       more bars dropped[1] holds everything after the first. */
    if (bar != NULL) {
      snprintf(dropped[0], sizeof dropped[0], "%.*s", (int)(bar - paths), paths);
      snprintf(dropped[1], sizeof dropped[1], "%s", bar + 1);
    }
    drop(L"https://velinor.localhost/", paths);
  }

  /* the editor's history from the menu of editable text, not of other text; and a runtime
   * that cannot make menu items leaves the menu as it is */
  Double* menu = context_menu(TRUE);
  /* Both are chosen on the editable menu, in that order; each writes a no-item line if the program
     did not add such an item. */
  choose(menu, L"Refazer");
  choose(menu, L"Desfazer");
  context_menu(FALSE);
  /* Leaves only ICoreWebView2Environment in the environment's list, so the query for Environment9
     now fails and the program cannot create menu items. */
  environment->iid_count = 1;
  context_menu(TRUE);
  /* The commands follow, each step scheduling the next once its answer is written. */
  next_step();
}

/* ---- the webview, the controller, the environment ------------------------------------------ */

static HRESULT STDMETHODCALLTYPE webview_settings(void* self, ICoreWebView2Settings** out) {
  (void)self;
  *out = (ICoreWebView2Settings*)settings;
  return S_OK;
}
/* Writes each filter's pattern and its context as a number. */
static HRESULT STDMETHODCALLTYPE webview_add_filter(void* self, LPCWSTR uri,
                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  (void)self;
  char* shown = utf8(uri);
  log_line("filter %s %d", shown, (int)context);
  free(shown);
  return S_OK;
}
/* Keeps a reference to the handler; the token is always 1, so registrations cannot be told apart
   by token. */
#define ADD_EVENT(name, type, slot)                                                   \
  static HRESULT STDMETHODCALLTYPE add_##name(void* self, type* handler,               \
                                              EventRegistrationToken* token) {         \
    (void)self;                                                                        \
    handler->lpVtbl->AddRef(handler); /* kept, as the engine keeps its handlers */     \
    slot = handler;                                                                    \
    token->value = 1;                                                                  \
    log_line("event " #name);                                                          \
    return S_OK;                                                                       \
  }
ADD_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resource_handler)
ADD_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_handler)
ADD_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_handler)
ADD_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, message_handler)
ADD_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler, key_handler)
ADD_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler, menu_handler)
static HRESULT STDMETHODCALLTYPE add_any(void* self, void* handler, EventRegistrationToken* token) {
  (void)self; (void)handler;
  /* Other events are accepted and their handlers forgotten. */
  token->value = 1;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE webview_add_script(
    void* self, LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) {
  (void)self; (void)h;
  /* Writes two yes/no marks of the script's text, not the script itself. */
  log_line("document-script windows=%d drops=%d", wcsstr(script, L"platform: \"windows\"") != NULL,
           wcsstr(script, L"postMessageWithAdditionalObjects") != NULL);
  return S_OK;
}

/* Holds the completion handler until the answer is due. */
typedef struct ScriptAnswer {
  ICoreWebView2ExecuteScriptCompletedHandler* handler;
} ScriptAnswer;
static void answer_script(void* data) {
  ScriptAnswer* answer = data;
  /* no page is listening: nobody took the close request */
  ICoreWebView2ExecuteScriptCompletedHandler_Invoke(answer->handler, S_OK, L"0");
}
static HRESULT STDMETHODCALLTYPE webview_execute(void* self, LPCWSTR script,
                                                 ICoreWebView2ExecuteScriptCompletedHandler* h) {
  (void)self;
  char* shown = utf8(script);
  log_line("script %s", shown);
  free(shown);
  /* Without a completion handler nothing is answered later. */
  if (h != NULL) {
    ScriptAnswer* answer = malloc(sizeof *answer);
    ICoreWebView2ExecuteScriptCompletedHandler_AddRef(h);
    answer->handler = h;
    later(answer_script, answer);
  }
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE webview_navigate(void* self, LPCWSTR uri) {
  (void)self;
  char* shown = utf8(uri);
  log_line("navigate %s", shown);
  free(shown);
  /* The play starts only on a later pass of the message loop, after the program has returned from
     Navigate. */
  later(play, NULL);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE controller_webview(void* self, ICoreWebView2** out) {
  (void)self;
  *out = (ICoreWebView2*)webview;
  /* Counts are not kept, but the reference is added as the interface's contract asks. */
  ICoreWebView2_AddRef(*out);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_ok(void* self) { (void)self; return S_OK; }
/* Writes only the size, e.g. a rectangle from 0,0 to 800,600 as "bounds 800x600". */
static HRESULT STDMETHODCALLTYPE controller_bounds(void* self, RECT bounds) {
  (void)self;
  log_line("bounds %ldx%ld", bounds.right - bounds.left, bounds.bottom - bounds.top);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_visible(void* self, BOOL visible) {
  (void)self; (void)visible;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_focus(void* self, COREWEBVIEW2_MOVE_FOCUS_REASON r) {
  (void)self; (void)r;
  return S_OK;
}

static void give_controller(void* unused) {
  (void)unused;
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(
      controller_handler, S_OK, (ICoreWebView2Controller*)controller);
}

/* The parent window is kept for end_session and press_f11; the controller is given later, from the
   message loop. */
static HRESULT STDMETHODCALLTYPE environment_create_controller(
    void* self, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  (void)self;
  parent_window = parent;
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_AddRef(handler);
  controller_handler = handler;
  later(give_controller, NULL);
  return S_OK;
}

static void build_doubles(void) {
  /* Sized to ICoreWebView2_11's table, the version holding add_ContextMenuRequested, so all
     earlier slots exist too. */
  ICoreWebView2_11Vtbl* wt = new_table(sizeof *wt);
  wt->get_Settings = (void*)webview_settings;
  wt->AddWebResourceRequestedFilter = (void*)webview_add_filter;
  wt->add_WebResourceRequested = (void*)add_WebResourceRequested;
  wt->add_NavigationStarting = (void*)add_NavigationStarting;
  wt->add_NewWindowRequested = (void*)add_NewWindowRequested;
  wt->add_WebMessageReceived = (void*)add_WebMessageReceived;
  wt->add_DocumentTitleChanged = (void*)add_any;
  wt->AddScriptToExecuteOnDocumentCreated = (void*)webview_add_script;
  wt->ExecuteScript = (void*)webview_execute;
  wt->Navigate = (void*)webview_navigate;
  wt->add_ContextMenuRequested = (void*)add_ContextMenuRequested;
  /* a runtime with custom context menus but without the print dialog (ICoreWebView2_16) */
  webview = new_double(wt, &IID_ICoreWebView2);
  webview->iids[webview->iid_count++] = &IID_ICoreWebView2_11;

  ICoreWebView2ControllerVtbl* ct = new_table(sizeof *ct);
  ct->get_CoreWebView2 = (void*)controller_webview;
  ct->put_Bounds = (void*)controller_bounds;
  ct->put_IsVisible = (void*)controller_visible;
  ct->MoveFocus = (void*)controller_focus;
  ct->NotifyParentWindowPositionChanged = (void*)controller_ok;
  ct->Close = (void*)controller_ok;
  ct->add_AcceleratorKeyPressed = (void*)add_AcceleratorKeyPressed;
  controller = new_double(ct, &IID_ICoreWebView2Controller);

  /* Sized to Environment9's table, which holds CreateContextMenuItem besides the base slots. */
  ICoreWebView2Environment9Vtbl* et = new_table(sizeof *et);
  et->CreateCoreWebView2Controller = (void*)environment_create_controller;
  et->CreateWebResourceResponse = (void*)environment_create_response;
  et->CreateContextMenuItem = (void*)environment_create_item;
  environment = new_double(et, &IID_ICoreWebView2Environment);
  environment->iids[environment->iid_count++] = &IID_ICoreWebView2Environment9;

  settings = new_settings();
}

static void give_environment(void* unused) {
  (void)unused;
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Invoke(
      environment_handler, S_OK, (ICoreWebView2Environment*)environment);
}

/* ---- the loader's two functions ------------------------------------------------------------- */

__declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR browser_folder, LPWSTR* version) {
  /* Writes only whether a browser folder was given, not which. */
  log_line("version-query folder=%s", browser_folder == NULL ? "none" : "given");
  *version = co_string(L"0.0.0.0 stand-in");
  return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  char* data = utf8(user_data_folder);
  log_line("create-environment folder=%s data=%s options=%s",
           browser_folder == NULL ? "none" : "given", data, options == NULL ? "none" : "given");
  free(data);
  /* In this mode E_FAIL returns before any double exists and without keeping the handler, so no
     completion ever reaches the program. */
  const char* mode = getenv("VELINOR_STAND_IN_MODE");
  if (mode != NULL && strcmp(mode, "fail-environment") == 0) return E_FAIL;
  build_doubles();
  /* Kept with a reference and answered from the message loop, never from inside this call. */
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_AddRef(handler);
  environment_handler = handler;
  later(give_environment, NULL);
  return S_OK;
}
