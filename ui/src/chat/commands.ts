// The chat assistant's two commands as the panel calls them.
import { APP_DIR_MISSING, invokeCommand, isDesktopShell, requireAppDir } from '../foundation';
import type { PassageContext } from './chatText';

export const CHAT_NEEDS_DESKTOP = 'The Chat plugin requires the desktop app.';

export interface ChatReply {
  summary: string;
  content?: string | null;
}

export interface DocumentContext {
  title?: string | null;
  description?: string | null;
}

export async function requestChatCompletion(
  prompt: string,
  context: string,
  requireWholeDocument: boolean,
  passage: PassageContext | null,
  document: DocumentContext | null | undefined,
): Promise<ChatReply> {
  if (!isDesktopShell()) throw new Error(CHAT_NEEDS_DESKTOP);
  const appDir = await requireAppDir().catch(() => {
    throw new Error(APP_DIR_MISSING);
  });
  return invokeCommand<ChatReply>('vorn_chat_completion', {
    appDir,
    prompt,
    context,
    requireWholeDocument,
    headingTrail: passage ? passage.headingTrail : null,
    surroundingText: passage ? passage.surroundingText : null,
    documentTitle: document?.title ?? null,
    documentDescription: document?.description ?? null,
  });
}

// "row" or "list"; anything that goes wrong counts as "list".
export async function classifyChatIntent(prompt: string, document: DocumentContext | null | undefined): Promise<'row' | 'list'> {
  if (!isDesktopShell()) return 'list';
  try {
    const appDir = await requireAppDir();
    const reply = await invokeCommand<string>('vorn_classify_chat_intent', {
      appDir,
      prompt,
      documentTitle: document?.title ?? null,
      documentDescription: document?.description ?? null,
    });
    return reply === 'row' ? 'row' : 'list';
  } catch {
    return 'list';
  }
}
