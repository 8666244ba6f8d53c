// GFM's inline `text` and `url` rules recognise bare e-mail addresses with patterns such as
// `(?=[a-zA-Z0-9.!#$%&'*+\/=?_`{\|}~-]+@)` and `^[A-Za-z0-9._+-]+(@)`: at every call they scan
// the whole run of such characters after the current position. The inline lexer calls them at
// every few characters, so `*a*a*a…` or `_a_a_a…` (one long run) cost time quadratic in the
// paragraph: 20 s for 100 KB in JavaScriptCore.
//
// The answer of such a scan depends only on where the run ends, which is a property of the
// paragraph, not of the call. The lexer always hands these rules the rest of the text it is
// lexing, so knowing that text (marked's inlineTokens is wrapped to keep a stack of them) each
// call is at a known offset, and the '@' signs of the text with the runs that reach them are
// found once per text. The rules are then answered with the same pattern minus the e-mail
// alternatives, which cannot match there, or from the runs directly.
import { locate } from './lexed-text';

/** A character class of a pattern's source as a membership test (ASCII table, regex beyond). */
function classTest(source: string): (code: number) => boolean {
  const pattern = new RegExp(source);
  const ascii = new Uint8Array(128);
  for (let c = 0; c < 128; c++) ascii[c] = pattern.test(String.fromCharCode(c)) ? 1 : 0;
  return (code) => (code < 128 ? ascii[code] === 1 : pattern.test(String.fromCharCode(code)));
}

/** An exec result as the full pattern would build it for a match of `length` at index 0. */
function matchAt0(rest: string, length: number, groups: (string | undefined)[]): RegExpExecArray {
  const result = [rest.slice(0, length), ...groups] as unknown as RegExpExecArray;
  result.index = 0;
  result.input = rest;
  result.groups = undefined;
  return result;
}

const NEVER = '(?!)';

/**
 * The GFM inline `text` rule answered without scanning e-mail runs. Null when the rule is not
 * written the way this expects (a later marked release): it is then left as it is.
 */
export function fastTextRule(
  rule: RegExp,
  sticky: (pattern: RegExp) => RegExp,
  relax: (pattern: RegExp) => RegExp = (pattern) => pattern,
): RegExp | null {
  const source = rule.source;
  const runClass = /\(\?=(\[a-zA-Z0-9\.!#\$%&'\*\+\\\/=\?_`\{\\\|\}~-\])\+@\)/.exec(source)?.[1];
  const localPart = '[A-Za-z0-9.+-]+(?=@)';
  const lookahead = `(?=${runClass}+@)`;
  const opening = '(`+|~+|[^`~])';
  if (runClass === undefined || !source.startsWith(`^(?:${localPart}|`) || !source.includes(opening)
    || source.split(lookahead).length !== 3) return null;
  const inRun = classTest(runClass);
  const inLocal = classTest('[A-Za-z0-9.+-]');
  // Without '@' ahead the e-mail alternatives cannot match: the same pattern without them.
  // `relax` may run it without lookbehinds, the compiled way (see rule-forms.ts).
  const plain = relax(sticky(new RegExp(source.replace(localPart, NEVER).split(lookahead).join(NEVER),
    rule.flags.replace('y', ''))));
  const full = rule.exec;

  rule.exec = function (this: RegExp, rest: string) {
    const place = locate(rest);
    if (place === null) return full.call(this, rest);
    const { lexed, at } = place;
    const first = lexed.firstAtFrom(at);
    if (first === -1) return plain.exec(rest);
    const ats = lexed.atSigns();
    // `[A-Za-z0-9.+-]+(?=@)`: the local part reaches the first '@' ahead.
    if (lexed.runStarts('local', inLocal).starts[first]! <= at && at < ats[first]!) {
      return matchAt0(rest, ats[first]! - at, [undefined]);
    }
    // The opening character (or run of backticks or tildes), as the pattern takes it.
    let open = 1;
    const c = rest.charCodeAt(0);
    if (c === 96 || c === 126) while (rest.charCodeAt(open) === c) open++;
    // Where the e-mail alternatives stop the text: right after the opening when that position
    // stands in a run that reaches an '@', otherwise just before the next such run.
    const after = at + open;
    const { starts, next } = lexed.runStarts('text', inRun);
    let from = lexed.firstAtFrom(after);
    if (from !== -1 && ats[from] === after) from = from + 1 < ats.length ? from + 1 : -1;
    const reached = from === -1 ? -1 : next[from]!;
    if (reached === -1) return plain.exec(rest);
    const stop = starts[reached]! <= after ? open : starts[reached]! - at;
    // The plain pattern decides the same way up to `stop`; it looks at most a few characters
    // further (protocols, "mailto:"), so it is given only that much.
    const window = stop + 16 < rest.length ? rest.slice(0, stop + 16) : rest;
    const result = plain.exec(window);
    if (result !== null && (result[1] === undefined || result[0].length <= stop)) {
      result.input = rest;
      return result;
    }
    return matchAt0(rest, stop, [rest.slice(0, open)]);
  };
  return rule;
}

/** The GFM inline `url` rule, its bare e-mail alternative tried only where it can match. */
export function fastUrlRule(rule: RegExp, sticky: (pattern: RegExp) => RegExp): RegExp | null {
  const source = rule.source;
  const emailStart = '|^[A-Za-z0-9._+-]+(@)';
  const cut = source.indexOf(emailStart);
  if (cut === -1 || source.indexOf(emailStart, cut + 1) !== -1) return null;
  const domain = new RegExp(source.slice(cut + emailStart.length), 'y');
  const inLocal = classTest('[A-Za-z0-9._+-]');
  const plain = sticky(new RegExp(source.replace(emailStart, `|^${NEVER}(@)`), rule.flags.replace('y', '')));
  const full = rule.exec;

  rule.exec = function (this: RegExp, rest: string) {
    const place = locate(rest);
    if (place === null) return full.call(this, rest);
    const { lexed, at } = place;
    const first = lexed.firstAtFrom(at);
    // The address alternative matches only when the local part reaches the first '@' ahead
    // and a domain follows that '@'.
    if (first === -1 || lexed.runStarts('url', inLocal).starts[first]! > at || at === lexed.atSigns()[first]
      || !lexed.domainAfter(first, domain)) return plain.exec(rest);
    return full.call(this, rest);
  };
  return rule;
}
