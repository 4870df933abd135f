// Notes: the note surface and editor (live preview, formatting, wiki links, front matter), the
// reading view with task boxes, and note attachments.
export { NoteSurface } from './NoteSurface';
export type { NoteSurfaceProps, NoteItem } from './NoteSurface';
export { NoteEditor } from './NoteEditor';
export type { NoteEditorProps } from './NoteEditor';
export { NoDocumentState } from './NoDocumentState';
export { EditorContextMenu } from './EditorContextMenu';
export type { EditorContextMenuProps } from './EditorContextMenu';
export { MobileFormattingBar, useKeyboardInset } from './MobileFormattingBar';
export { ReadingView } from './ReadingView';
export { TagsRow } from './TagsRow';
export { isUndoChord, isEditableTarget } from './undoChord';
export {
  frontMatterRange,
  parseFrontMatter,
  parsePropertyLine,
  parsePropertyValue,
  setFrontMatterProperty,
  formatPropertyValue,
  noteTags,
  stripFrontMatter,
} from './frontMatter';
export type { PropertyValue, FrontMatter, FrontMatterRange } from './frontMatter';
export {
  toggleBold,
  toggleItalic,
  toggleStrikethrough,
  toggleInlineCode,
  toggleHeading,
  toggleBlockquote,
  toggleBulletList,
  toggleNumberedList,
  toggleChecklist,
  insertLink,
  insertWikiLink,
  insertTable,
  currentHeadingLevel,
  selectedLines,
  formattingKeymap,
} from './formatting';
export { createWikiLinkResolver, wikiLinkExtension, wikiLinkCompletion, WikiLinkWidget } from './wikiLinks';
export type { WikiLinkResolver, NoteTitle } from './wikiLinks';
export {
  livePreviewExtension,
  frontMatterFolding,
  noteHighlightStyle,
  buildPreviewDecorations,
  listLinePrefix,
} from './livePreview';
export {
  renderMarkdown,
  renderMarkdownFragment,
  linkWikiLinks,
  enableTaskCheckboxes,
  toggleTaskAt,
  escapeHtml,
  handleReadingActivation,
} from './reading';
export {
  IMAGE_MIME_TYPES,
  mimeTypeForPath,
  safeAttachmentName,
  attachmentFileName,
  saveAttachment,
  loadAttachmentUrl,
  insertPastedImage,
  pickAndInsertImages,
  localImageTargets,
  replaceImageTargets,
  isSafeRelativePath,
} from './attachments';
export type { InvokeCommand } from './attachments';
