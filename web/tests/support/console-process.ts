// The desktop program's command console as a child process: the real command table answering
// the page's calls, one JSON line each way, with a private profile so nothing of the user's
// own data is read or written.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

/** The native build the tests use (scripts/build.sh writes it). */
export const NATIVE_BUILD = process.env.VELINOR_NATIVE_BUILD ?? fileURLToPath(new URL('../../../build', import.meta.url));

/** A reply line of the console: `ok` with the result, or `error` with the rejection value. */
export type ConsoleReply = { ok: unknown } | { error: unknown };

export interface ConsoleProcess {
  call(command: string, args: unknown): Promise<ConsoleReply>;
  /** Hands a drop to the console, as the window's drop handler records one. */
  drop(paths: string[]): void;
  stop(): Promise<void>;
}

/**
 * Starts `velinor --console startPath`; `onEvent` hears the events the console writes unasked
 * ("paths-dropped" after a drop, "workspace-changed").
 */
export function startConsole(startPath: string, onEvent: (event: string, payload: unknown) => void): ConsoleProcess {
  const program = join(NATIVE_BUILD, 'native/app/velinor');
  if (!existsSync(program)) throw new Error(`the console is not built at ${program} (run ./scripts/build.sh)`);
  const profile = mkdtempSync(join(tmpdir(), 'velinor-console-profile-'));
  const child: ChildProcessWithoutNullStreams = spawn(program, ['--console', '--', startPath], {
    env: {
      ...process.env,
      HOME: profile,
      XDG_CONFIG_HOME: join(profile, 'config'),
      XDG_DATA_HOME: join(profile, 'data'),
      XDG_STATE_HOME: join(profile, 'state'),
      XDG_CACHE_HOME: join(profile, 'cache'),
    },
  });
  const pending = new Map<number, (reply: ConsoleReply) => void>();
  let nextId = 1;
  let stderr = '';
  child.stderr.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  const exited = new Promise<void>((resolve) => child.on('close', () => resolve()));
  void exited.then(() => {
    for (const answer of pending.values()) answer({ error: `the console ended: ${stderr}` });
    pending.clear();
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line) as { id?: number; event?: string; payload?: unknown; ok?: unknown; error?: unknown };
    if (message.event !== undefined) {
      onEvent(message.event, message.payload);
      return;
    }
    const answer = message.id === undefined ? undefined : pending.get(message.id);
    if (answer === undefined) throw new Error(`unexpected console line: ${line}`);
    pending.delete(message.id!);
    answer('ok' in message ? { ok: message.ok } : { error: message.error });
  });
  const send = (request: object) => child.stdin.write(`${JSON.stringify(request)}\n`);
  return {
    call(command, args) {
      const id = nextId++;
      return new Promise((resolve) => {
        pending.set(id, resolve);
        send({ command, args, id });
      });
    },
    drop(paths) {
      send({ drop: paths });
    },
    async stop() {
      child.stdin.end();
      await exited;
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
