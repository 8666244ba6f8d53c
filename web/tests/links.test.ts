import { describe, expect, it } from 'vitest';
import {
  LINK_CREDENTIALS,
  LINK_INVALID_ADDRESS,
  LINK_INVALID_PATH,
  LINK_OUTSIDE_ROOT,
  LINK_UNSUPPORTED,
  resolveLink,
  type LinkTarget,
} from '../src/links';

const DOC = 'guias/intro.md';
const local = (path: string, anchor = ''): LinkTarget => ({ kind: 'local', path, anchor });
const anchor = (name: string): LinkTarget => ({ kind: 'anchor', anchor: name });
const external = (url: string): LinkTarget => ({ kind: 'external', url });

// [address, document path, expected target or the error's message, or an error class]
const CASES: [string, string, LinkTarget | string | ErrorConstructor][] = [
  // web addresses
  ['https://exemplo.com/um caminho', DOC, external('https://exemplo.com/um%20caminho')],
  ['  HTTP://Exemplo.COM  ', DOC, external('http://exemplo.com/')],
  ['HTTPS://usuario:senha@exemplo.com/', DOC, LINK_CREDENTIALS],
  ['https://usuario@exemplo.com/', DOC, LINK_CREDENTIALS],
  ['https://exemplo.com:99999/', DOC, TypeError],
  // other schemes and network paths
  ['mailto:alguem@exemplo.com', DOC, LINK_UNSUPPORTED],
  ['javascript:alert(1)', DOC, LINK_UNSUPPORTED],
  [' JaVaScRiPt:alert(1)', DOC, LINK_UNSUPPORTED],
  ['file:///etc/passwd', DOC, LINK_UNSUPPORTED],
  ['data:text/html,<b>x</b>', DOC, LINK_UNSUPPORTED],
  ['C:/Windows/x.md', DOC, LINK_UNSUPPORTED],
  ['//servidor/pasta', DOC, LINK_UNSUPPORTED],
  ['\\\\servidor\\pasta', DOC, LINK_UNSUPPORTED],
  // empty and control characters
  ['', DOC, LINK_INVALID_ADDRESS],
  ['   ', DOC, LINK_INVALID_ADDRESS],
  ['a\tb.md', DOC, LINK_INVALID_ADDRESS],
  ['a\u007fb.md', DOC, LINK_INVALID_ADDRESS],
  // anchors, queries
  ['#Configura%C3%A7%C3%A3o', DOC, anchor('Configuração')],
  ['#a#b', DOC, anchor('a#b')],
  ['#', DOC, anchor('')],
  ['?x=1', DOC, anchor('')],
  ['?x=1#uso', DOC, anchor('uso')],
  ['#%E0%A4%A', DOC, URIError],
  // files inside the workspace
  ['../README.md#uso', DOC, local('README.md', 'uso')],
  ['Primeiros%20passos.MD', DOC, local('guias/Primeiros passos.MD')],
  ['a+b.md?v=2', DOC, local('guias/a+b.md')],
  ['/docs/a.md', DOC, local('docs/a.md')],
  ['./img\\foto.png', DOC, local('guias/img/foto.png')],
  ['sub//./x.md', DOC, local('guias/sub/x.md')],
  ['a/../../b.md', DOC, local('b.md')],
  ['./', DOC, local('guias')],
  ['x.md', 'guias\\intro.md', local('guias/x.md')],
  ['x.md', 'README.md', local('x.md')],
  ['x.md', '', local('x.md')],
  // refused paths
  ['../../x.md', DOC, LINK_OUTSIDE_ROOT],
  ['/../x.md', DOC, LINK_OUTSIDE_ROOT],
  ['../x.md', 'README.md', LINK_OUTSIDE_ROOT],
  ['a%3Ab.md', DOC, LINK_INVALID_PATH],
  ['C%3A/x.md', DOC, LINK_INVALID_PATH],
  ['%2F%2Fservidor/x.md', DOC, LINK_INVALID_PATH],
  ['%5C%5Cservidor/x.md', DOC, LINK_INVALID_PATH],
  ['a%0Ab.md', DOC, LINK_INVALID_PATH],
  ['%25%zz.md', DOC, URIError],
];

describe('resolveLink', () => {
  it.each(CASES)('%j from %j', (address, documentPath, expected) => {
    if (typeof expected === 'function') {
      expect(() => resolveLink(address, documentPath)).toThrow(expected);
    } else if (typeof expected === 'string') {
      expect(() => resolveLink(address, documentPath)).toThrow(new Error(expected));
    } else {
      expect(resolveLink(address, documentPath)).toEqual(expected);
    }
  });
});
