// The outline icon stored by name in an option's `icon`; an unknown or absent name shows nothing.
import {
  IconAlertCircle, IconArrowDown, IconArrowUp, IconBolt, IconCheck, IconCheckbox, IconCircle, IconCircleCheck,
  IconCircleX, IconClock, IconExclamationMark, IconFlag, IconFlame, IconHeart, IconMinus, IconSquare,
  IconSquareCheck, IconSquareDot, IconSquareForbid, IconSquareMinus, IconSquareRotatedForbid, IconStar, IconSun, IconX,
} from '@tabler/icons-react';
import type { ComponentType } from 'react';

type TablerIcon = ComponentType<{ size?: number; 'aria-hidden'?: boolean | 'true'; className?: string }>;

const ICONS: Record<string, TablerIcon> = {
  star: IconStar, flag: IconFlag, circle: IconCircle, 'circle-check': IconCircleCheck, 'circle-x': IconCircleX,
  'alert-circle': IconAlertCircle, 'exclamation-mark': IconExclamationMark, check: IconCheck, x: IconX, clock: IconClock,
  flame: IconFlame, bolt: IconBolt, heart: IconHeart, sun: IconSun, 'arrow-up': IconArrowUp, 'arrow-down': IconArrowDown,
  minus: IconMinus, square: IconSquare, 'square-rotated-forbid': IconSquareRotatedForbid, 'square-check': IconSquareCheck,
  'square-minus': IconSquareMinus, 'square-dot': IconSquareDot, checkbox: IconCheckbox, 'square-forbid': IconSquareForbid,
};

export function OptionIcon({ name, size = 14 }: { name: string | undefined; size?: number }) {
  const Icon = name ? ICONS[name] : undefined;
  return Icon ? <Icon size={size} aria-hidden="true" /> : null;
}
