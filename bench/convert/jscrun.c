// Runs a script in JavaScriptCore (the engine of WebKitGTK) and prints what it returns.
#include <jsc/jsc.h>
#include <stdio.h>
int main(int argc, char **argv) {
  if (argc < 2) { fprintf(stderr, "usage: jscrun script.js [args...]\n"); return 2; }
  JSCContext *ctx = jsc_context_new();
  JSCValue *args = jsc_value_new_array(ctx, G_TYPE_NONE);
  for (int i = 2; i < argc; i++) {
    gchar *text = NULL; gsize len = 0;
    if (!g_file_get_contents(argv[i], &text, &len, NULL)) { fprintf(stderr, "cannot read %s\n", argv[i]); return 2; }
    JSCValue *s = jsc_value_new_string(ctx, text);
    JSCValue *push = jsc_value_object_invoke_method(args, "push", JSC_TYPE_VALUE, s, G_TYPE_NONE);
    g_object_unref(push); g_object_unref(s); g_free(text);
  }
  jsc_context_set_value(ctx, "ARGS", args);
  gchar *code = NULL; gsize clen = 0;
  if (!g_file_get_contents(argv[1], &code, &clen, NULL)) return 2;
  JSCValue *r = jsc_context_evaluate_with_source_uri(ctx, code, clen, argv[1], 1);
  JSCException *e = jsc_context_get_exception(ctx);
  if (e) { fprintf(stderr, "exception: %s\n", jsc_exception_report(e)); return 1; }
  gchar *out = jsc_value_to_string(r); puts(out); g_free(out);
  return 0;
}
