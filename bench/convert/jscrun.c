// Runs a script in JavaScriptCore, the engine of WebKitGTK's web process (JIT on), and prints
// what the script's last expression gives. Each file named after the script reaches it as a
// string in the global array ARGS; cpuMilliseconds() gives the processor time the process has
// used so far (all its threads: the compilers and the collector work beside the script).
//
//   cc -O2 jscrun.c -o jscrun $(pkg-config --cflags --libs javascriptcoregtk-4.1)
#include <jsc/jsc.h>
#include <stdio.h>
#include <sys/resource.h>

static double cpu_milliseconds(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
      + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: jscrun script.js [file...]\n");
    return 2;
  }
  JSCContext *context = jsc_context_new();
  JSCValue *args = jsc_value_new_array(context, G_TYPE_NONE);
  for (int i = 2; i < argc; i++) {
    gchar *text = NULL;
    gsize length = 0;
    if (!g_file_get_contents(argv[i], &text, &length, NULL)) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    JSCValue *string = jsc_value_new_string(context, text);
    g_object_unref(jsc_value_object_invoke_method(args, "push", JSC_TYPE_VALUE, string, G_TYPE_NONE));
    g_object_unref(string);
    g_free(text);
  }
  jsc_context_set_value(context, "ARGS", args);
  JSCValue *cpu = jsc_value_new_function(context, "cpuMilliseconds", G_CALLBACK(cpu_milliseconds),
                                         NULL, NULL, G_TYPE_DOUBLE, 0);
  jsc_context_set_value(context, "cpuMilliseconds", cpu);
  gchar *code = NULL;
  gsize code_length = 0;
  if (!g_file_get_contents(argv[1], &code, &code_length, NULL)) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  JSCValue *result = jsc_context_evaluate_with_source_uri(context, code, code_length, argv[1], 1);
  JSCException *exception = jsc_context_get_exception(context);
  if (exception != NULL) {
    fprintf(stderr, "exception: %s\n", jsc_exception_report(exception));
    return 1;
  }
  gchar *out = jsc_value_to_string(result);
  puts(out);
  g_free(out);
  return 0;
}
