// The inline `tag` rule (raw HTML) reads a comment, a processing instruction, a CDATA section
// or a declaration lazily up to its closer: `<!--[\s\S]*?-->`, `<\?[\s\S]*?\?>`… Where the
// closer never comes, each such opener scans the whole rest of the paragraph before it fails,
// and `a <!-- a <!-- …` costs time quadratic in the paragraph: 30 s for 1 MB. The rule is asked
// first whether its closer is still ahead at all, which the paragraph answers once.
import { locate } from './lexed-text';

/**
 * What follows `<` at the start of `rest` and the closer it then needs at or after `from`,
 * or null when it is none of the forms read up to a closer (or one closed at once).
 */
function needsCloser(rest: string): { closer: string; from: number } | null {
  if (rest.startsWith('<!--')) {
    // `<!-->` and `<!--->` are whole comments.
    return rest.startsWith('>', 4) || rest.startsWith('->', 4) ? null : { closer: '-->', from: 4 };
  }
  if (rest.startsWith('<?')) return { closer: '?>', from: 2 };
  if (rest.startsWith('<![CDATA[')) return { closer: ']]>', from: 9 };
  if (rest.startsWith('<!')) return { closer: '>', from: 2 };
  return null;
}

/**
 * The GFM inline `tag` rule, failing at once where the closer its opening needs is nowhere
 * ahead. Each of these openings can start no other of the rule's forms, so the answer is the
 * rule's own; `rule` is changed in place and returned.
 */
export function fastTagRule(rule: RegExp): RegExp {
  const full = rule.exec;
  rule.exec = function (this: RegExp, rest: string) {
    const needed = needsCloser(rest);
    if (needed !== null) {
      const place = locate(rest);
      if (place !== null && place.lexed.lastIndexOf(needed.closer) < place.at + needed.from) return null;
    }
    return full.call(this, rest);
  };
  return rule;
}
