// The chat assistant beside notes and lists: the panel, the text it works on, and its hand-over of
// suggestions to the review queue.
export { ChatPanel, DEFAULT_EMPTY_HINT } from './ChatPanel';
export type { ChatPanelProps } from './ChatPanel';
export * from './chatText';
export { requestChatCompletion, classifyChatIntent, CHAT_NEEDS_DESKTOP } from './commands';
export type { ChatReply, DocumentContext } from './commands';
export { useChatSession, submittedText, locatePassage, addRowPrompt } from './useChatSession';
export type { ChatMessage, ChatSelection, ChatSuggestion } from './useChatSession';
export { useDocumentChat, proposedListRows, NoteChatPanel, ListChatPanel, NO_TABLE_IN_REPLY, LIST_CHAT_HINT, ASK_SAVE_TEXT } from './documentChat';
export type { DocumentChatHost, ListChatContext } from './documentChat';
