// The note rendered for reading: sanitised HTML put into the page as nodes, with task boxes
// numbered on those nodes and clicks that tick boxes, follow wiki links or open addresses.
import { useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent } from 'react';
import { handleReadingActivation, renderMarkdownFragment, type ReadingActions } from './reading';

export interface ReadingViewProps extends ReadingActions {
  // The Markdown to show: front matter removed, image targets and wiki links already replaced.
  displayMarkdown: string;
  // The look of the view's frame: the note's page by default.
  className?: string;
}

export function ReadingView(props: ReadingViewProps) {
  const ref = useRef<HTMLElement>(null);
  const { displayMarkdown } = props;

  useLayoutEffect(() => {
    ref.current?.replaceChildren(renderMarkdownFragment(displayMarkdown));
  }, [displayMarkdown]);

  const onClick = (event: MouseEvent) => {
    handleReadingActivation(event.nativeEvent, props);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    const target = event.target as Element;
    if (target.tagName !== 'A') return;
    handleReadingActivation(event.nativeEvent, props);
  };

  return <article className={`markdown-reading-view reading-view ${props.className ?? ''}`.trimEnd()} ref={ref} onClick={onClick} onKeyDown={onKeyDown} />;
}
