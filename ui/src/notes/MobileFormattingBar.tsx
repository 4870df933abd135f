// Formatting bar for phones and tablets, fixed above the on-screen keyboard while the editor has focus.
import { useEffect, useReducer, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import type { EditorView } from '@codemirror/view';
import {
  IconBlockquote,
  IconBold,
  IconDots,
  IconH1,
  IconH2,
  IconH3,
  IconH4,
  IconHeading,
  IconItalic,
  IconList,
  IconListCheck,
  IconListNumbers,
} from '@tabler/icons-react';
import {
  currentHeadingLevel,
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
import { commentTooltip } from './EditorContextMenu';
import './notes.css';

export interface MobileFormattingBarProps {
  view: EditorView | null;
  visible: boolean;
  onComment?: (view: EditorView) => void;
  commentEnabled?: boolean;
  wikiLinkEnabled?: boolean;
}

// How far the on-screen keyboard pushes the visual viewport up from the window's bottom edge.
export function keyboardInset(win: Pick<Window, 'innerHeight' | 'visualViewport'>): number {
  const vv = win.visualViewport;
  if (!vv) return 0;
  return Math.max(0, win.innerHeight - vv.height - vv.offsetTop);
}

export function useKeyboardInset(): number {
  const [inset, setInset] = useState(() => keyboardInset(window));
  useEffect(() => {
    const vv = window.visualViewport;
    if (!vv) return;
    let frame = 0;
    const schedule = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setInset(keyboardInset(window));
      });
    };
    vv.addEventListener('resize', schedule);
    vv.addEventListener('scroll', schedule);
    return () => {
      vv.removeEventListener('resize', schedule);
      vv.removeEventListener('scroll', schedule);
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);
  return inset;
}

// Next heading level of the bar's heading button: plain, H1, H2, H3, H4, plain.
export function nextHeadingLevel(level: number): number {
  return level === 0 ? 1 : level === 4 ? 4 : level + 1;
}

const HEADING_ICONS = [IconHeading, IconH1, IconH2, IconH3, IconH4];
const icon = { size: 20, stroke: 1.8 };

export function MobileFormattingBar({
  view,
  visible,
  onComment,
  commentEnabled = true,
  wikiLinkEnabled = false,
}: MobileFormattingBarProps) {
  const inset = useKeyboardInset();
  const [menuOpen, setMenuOpen] = useState(false);
  const [, redraw] = useReducer((n: number) => n + 1, 0);

  // Follows the cursor line and the selection.
  useEffect(() => {
    if (!view) return;
    const dom = view.dom;
    dom.addEventListener('keyup', redraw);
    dom.addEventListener('mouseup', redraw);
    dom.addEventListener('touchend', redraw);
    return () => {
      dom.removeEventListener('keyup', redraw);
      dom.removeEventListener('mouseup', redraw);
      dom.removeEventListener('touchend', redraw);
    };
  }, [view]);

  if (!view || !visible) return null;

  const act = (command: (v: EditorView) => boolean) => {
    command(view);
    view.focus();
    // The press ends on the bar, not in the editor, so the heading label is drawn again here.
    redraw();
  };
  const level = currentHeadingLevel(view.state);
  const HeadingIcon = HEADING_ICONS[level];
  const hasSelection = !view.state.selection.main.empty;

  const iconButton = (label: string, glyph: ReactNode, action: () => void, extra: { title?: string; active?: boolean } = {}) => (
    <button
      type="button"
      key={label}
      aria-label={label}
      title={extra.title ?? label}
      className={extra.active ? 'active' : undefined}
      onMouseDown={(e) => {
        e.preventDefault();
        action();
      }}
    >
      {glyph}
    </button>
  );

  const menuButton = (label: string, action: () => void, extra: { title?: string; disabled?: boolean } = {}) => (
    <button
      type="button"
      key={label}
      title={extra.title}
      disabled={extra.disabled}
      onMouseDown={(e) => {
        e.preventDefault();
        action();
        setMenuOpen(false);
      }}
    >
      {label}
    </button>
  );

  const bottom = inset > 0 ? `${inset}px` : 'env(safe-area-inset-bottom, 0px)';

  return createPortal(
    <>
      {menuOpen && (
        <div
          className="mobile-formatting-backdrop"
          style={{ position: 'fixed', inset: 0, zIndex: 1149, background: 'transparent' }}
          onMouseDown={() => setMenuOpen(false)}
          onKeyDown={(e) => e.key === 'Escape' && setMenuOpen(false)}
        />
      )}
      <div
        className="mobile-formatting-bar"
        style={{ position: 'fixed', left: 0, right: 0, bottom, zIndex: 1150 }}
        onMouseDown={(e) => e.preventDefault()}
      >
        <div className="mobile-formatting-row">
          {iconButton('Bold', <IconBold {...icon} />, () => act(toggleBold))}
          {iconButton('Italic', <IconItalic {...icon} />, () => act(toggleItalic))}
          {iconButton('Bullet list', <IconList {...icon} />, () => act(toggleBulletList))}
          {iconButton('Numbered list', <IconListNumbers {...icon} />, () => act(toggleNumberedList))}
          {iconButton('Checklist', <IconListCheck {...icon} />, () => act(toggleChecklist))}
          {iconButton(level === 0 ? 'Heading' : `Heading (H${level})`, <HeadingIcon {...icon} />, () =>
            act(toggleHeading(nextHeadingLevel(level))),
          )}
          {iconButton('Blockquote', <IconBlockquote {...icon} />, () => act(toggleBlockquote))}
          {iconButton('More formatting options', <IconDots {...icon} />, () => setMenuOpen((o) => !o), {
            title: 'More',
            active: menuOpen,
          })}
        </div>
        {menuOpen && (
          <div className="mobile-formatting-menu" style={{ position: 'absolute', right: '.5rem', bottom: 'calc(100% + .4rem)', zIndex: 1151 }}>
            {menuButton('Strikethrough', () => act(toggleStrikethrough))}
            {menuButton('Inline Code', () => act(toggleInlineCode))}
            {menuButton('Table', () => act(insertTable))}
            {menuButton('Link', () => act(insertLink))}
            {wikiLinkEnabled && menuButton('Wiki Link…', () => act(insertWikiLink))}
            {onComment &&
              menuButton('Comment', () => onComment(view), {
                title: commentTooltip(hasSelection, commentEnabled),
                disabled: !hasSelection || !commentEnabled,
              })}
          </div>
        )}
      </div>
    </>,
    document.body,
  );
}
