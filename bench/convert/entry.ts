// The page's conversion as one script for JavaScriptCore: parseMarkdown, and marked's classes
// (the same module instances the conversion uses) for the per-method profile.
import { Lexer, Parser, Renderer, Tokenizer } from 'marked';
import { parseMarkdown } from '../../web/src/render/convert';

const scope = globalThis as Record<string, unknown>;
scope.parseMarkdown = parseMarkdown;
scope.K = { Tokenizer, Lexer, Parser, Renderer };
