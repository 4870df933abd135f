// The note editor's right-click menu of formatting commands.
import type { ReactNode } from 'react';
import type { EditorView } from '@codemirror/view';
import {
  IconBlockquote,
  IconBold,
  IconBrackets,
  IconCode,
  IconH1,
  IconH2,
  IconH3,
  IconH4,
  IconItalic,
  IconLink,
  IconList,
  IconListCheck,
  IconListNumbers,
  IconMessagePlus,
  IconPhoto,
  IconStrikethrough,
  IconTable,
} from '@tabler/icons-react';
import {
  insertLink,
  insertTable,
  insertWikiLink,
  toggleBlockquote,
  toggleBold,
  toggleBulletList,
  toggleChecklist,
  toggleHeading,
  toggleInlineCode,
  toggleItalic,
  toggleNumberedList,
  toggleStrikethrough,
} from './formatting';
import { useMenuPosition, useOutsidePointerDown } from '../menus';

export interface EditorContextMenuProps {
  x: number;
  y: number;
  view: EditorView;
  onClose: () => void;
  onComment?: (view: EditorView) => void;
  commentEnabled?: boolean;
  wikiLinkEnabled?: boolean;
  onInsertImage?: (view: EditorView) => void;
}

const icon = { size: 18, stroke: 1.8 };

export function commentTooltip(hasSelection: boolean, commentEnabled: boolean): string {
  if (!commentEnabled) return 'Inactive outside workbooks';
  return hasSelection ? 'Comment on selection' : 'Select text to add a comment';
}

export function EditorContextMenu(props: EditorContextMenuProps) {
  const { x, y, view, onClose, onComment, commentEnabled = true, wikiLinkEnabled = false, onInsertImage } = props;
  const { ref, position } = useMenuPosition(x, y);
  useOutsidePointerDown(ref, onClose);

  const run = (command: (v: EditorView) => boolean) => () => {
    command(view);
    view.focus();
    onClose();
  };

  const button = (label: string, glyph: ReactNode, action: () => void, extra: { title?: string; disabled?: boolean } = {}) => (
    <button
      type="button"
      className="icon-button"
      aria-label={label}
      title={extra.title ?? label}
      disabled={extra.disabled}
      onClick={action}
      key={label}
    >
      {glyph}
    </button>
  );

  const hasSelection = !view.state.selection.main.empty;

  return (
    <div
      ref={ref}
      className="file-context-menu editor-context-menu"
      role="menu"
      style={{ position: 'fixed', left: position.left, top: position.top }}
      onMouseDown={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      <div className="editor-context-menu-row">
        {button('Bold', <IconBold {...icon} />, run(toggleBold))}
        {button('Italic', <IconItalic {...icon} />, run(toggleItalic))}
        {button('Strikethrough', <IconStrikethrough {...icon} />, run(toggleStrikethrough))}
        {button('Inline code', <IconCode {...icon} />, run(toggleInlineCode))}
      </div>
      <div className="editor-context-menu-row">
        {button('Heading 1', <IconH1 {...icon} />, run(toggleHeading(1)))}
        {button('Heading 2', <IconH2 {...icon} />, run(toggleHeading(2)))}
        {button('Heading 3', <IconH3 {...icon} />, run(toggleHeading(3)))}
        {button('Heading 4', <IconH4 {...icon} />, run(toggleHeading(4)))}
      </div>
      <div className="editor-context-menu-row">
        {button('Blockquote', <IconBlockquote {...icon} />, run(toggleBlockquote))}
        {button('Bullet list', <IconList {...icon} />, run(toggleBulletList))}
        {button('Numbered list', <IconListNumbers {...icon} />, run(toggleNumberedList))}
        {button('Checklist', <IconListCheck {...icon} />, run(toggleChecklist))}
        {button('Table', <IconTable {...icon} />, run(insertTable))}
      </div>
      <hr className="editor-context-menu-separator" />
      <div className="editor-context-menu-row">
        {button('Link', <IconLink {...icon} />, run(insertLink))}
        {wikiLinkEnabled && button('Wiki link', <IconBrackets {...icon} />, run(insertWikiLink))}
        {onInsertImage &&
          button('Insert image', <IconPhoto {...icon} />, () => {
            onInsertImage(view);
            onClose();
          }, { title: 'Insert image…' })}
        {onComment &&
          button(
            'Comment',
            <IconMessagePlus {...icon} />,
            () => {
              onComment(view);
              view.focus();
              onClose();
            },
            { title: commentTooltip(hasSelection, commentEnabled), disabled: !hasSelection || !commentEnabled },
          )}
      </div>
    </div>
  );
}
